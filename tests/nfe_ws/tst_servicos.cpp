// The service table: compiled addresses of every state, redirections, overrides and the resolution errors.
#include "Helper.Pastas.h"
#include "Quillon.Erro.h"
#include "WebServices.Servicos.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

// Tests how service addresses are resolved from the table. Each data-driven slot pairs a _data
// method that builds rows with a test method that reads them by column name through QFETCH, so the
// column names and types in both must match.
class TstServicos : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Points the installation folder at the temporary directory before any test runs.
    // arquivoDaInstalacaoSobrepoe relies on this to place its override file where Padrao() is
    // expected to find it.
    void initTestCase()
    {
        // If the temporary directory could not be created, every later file write would fail, so
        // the run stops here.
        QVERIFY(m_dir.isValid());
        THelperPastas::doDefinePastaInstalacao(m_dir.path());
    }

    // Builds one row per state and environment. Ten states have their own section, sixteen go
    // through SVRS and MA goes through SVAN. Each appears for production (P) and homologation (H):
    // 27 × 2 = 54 rows.
    void autorizadorDeCadaEstado_data()
    {
        QTest::addColumn<QString>("uf");
        QTest::addColumn<bool>("producao");
        QTest::addColumn<QString>("secao");
        QTest::addColumn<QString>("host");
        const QStringList proprios
            = { u"AM"_s, u"BA"_s, u"GO"_s, u"MG"_s, u"MS"_s, u"MT"_s, u"PE"_s, u"PR"_s, u"RS"_s, u"SP"_s };
        const QStringList svrs = { u"AC"_s, u"AL"_s, u"AP"_s, u"CE"_s, u"DF"_s, u"ES"_s, u"PA"_s, u"PB"_s, u"PI"_s,
            u"RJ"_s, u"RN"_s, u"RO"_s, u"RR"_s, u"SC"_s, u"SE"_s, u"TO"_s };
        for (const bool p : { true, false }) {
            // Section suffix. For example, SP in homologation expects section NFe_SP_H.
            const QString a = p ? u"P"_s : u"H"_s;
            for (const QString &uf : proprios)
                QTest::addRow("%s_%s", qPrintable(uf), qPrintable(a))
                    << uf << p << u"NFe_"_s + uf + u'_' + a << QString();
            // SVRS states all expect the shared NFe_SVRS section plus a fixed host per
            // environment. States with their own section pass an empty host, which turns the host
            // check off.
            for (const QString &uf : svrs)
                QTest::addRow("%s_%s", qPrintable(uf), qPrintable(a))
                    << uf << p << u"NFe_SVRS_"_s + a
                    << (p ? u"nfe.svrs.rs.gov.br"_s : u"nfe-homologacao.svrs.rs.gov.br"_s);
            // MA expects the SVAN section, and its host is not checked.
            QTest::addRow("MA_%s", qPrintable(a)) << u"MA"_s << p << u"NFe_SVAN_"_s + a << QString();
        }
    }

    // For each of the six services, normal emission must land in the row's section, give an https
    // URL, and derive the namespace and SOAPAction from the service's name and operation.
    void autorizadorDeCadaEstado()
    {
        QFETCH(QString, uf);
        QFETCH(bool, producao);
        QFETCH(QString, secao);
        QFETCH(QString, host);
        const TWebServicesServicos t = TWebServicesServicos::Padrao();
        for (const TServicoNFe s : { TServicoNFe::StatusServico, TServicoNFe::Autorizacao, TServicoNFe::RetAutorizacao,
                 TServicoNFe::ConsultaProtocolo, TServicoNFe::Inutilizacao, TServicoNFe::RecepcaoEvento }) {
            const TServicoEndereco e = t.doResolve(u"NFe"_s, uf, TFormaEmissao::teNormal, producao, s);
            // Both sides are lowered, so the section name may be spelt in any case.
            QCOMPARE(e.secao.toLower(), secao.toLower());
            const QUrl url(e.url);
            QVERIFY2(url.isValid() && url.scheme() == u"https"_s, qPrintable(e.url));
            if (!host.isEmpty())
                QCOMPARE(url.host(), host);
            // The namespace is the fixed portal prefix plus NomeServico(s). The action is that
            // namespace, a slash and Operacao(s). For StatusServico this gives
            // .../NFeStatusServico4/nfeStatusServicoNF, as padroesDeNamespaceEAcao spells out.
            QCOMPARE(e.wsdl, u"http://www.portalfiscal.inf.br/nfe/wsdl/"_s + TWebServicesServicos::NomeServico(s));
            QCOMPARE(e.soapAction, e.wsdl + u'/' + TWebServicesServicos::Operacao(s));
        }
        // Production and homologation never share an address.
        const auto p = t.doResolve(u"NFe"_s, uf, TFormaEmissao::teNormal, true, TServicoNFe::Autorizacao);
        const auto h = t.doResolve(u"NFe"_s, uf, TFormaEmissao::teNormal, false, TServicoNFe::Autorizacao);
        QVERIFY(p.url != h.url);
    }

    // forma travels as int and is cast back with TFormaEmissao(forma). SVC-AN is expected to lead
    // to SVAN and SVC-RS to SVRS, whatever the state's usual authoriser.
    void contingenciaIgnoraOEstado_data()
    {
        QTest::addColumn<int>("forma");
        QTest::addColumn<QString>("uf");
        QTest::addColumn<QString>("secaoFinal");
        QTest::newRow("SVC-AN de SP") << int(TFormaEmissao::teSVCAN) << u"SP"_s << u"NFe_SVAN_H"_s;
        QTest::newRow("SVC-AN de RJ") << int(TFormaEmissao::teSVCAN) << u"RJ"_s << u"NFe_SVAN_H"_s;
        QTest::newRow("SVC-RS de BA") << int(TFormaEmissao::teSVCRS) << u"BA"_s << u"NFe_SVRS_H"_s;
    }

    // First checks the section the table resolves to. Then it loads an override and expects it to
    // win for any state.
    void contingenciaIgnoraOEstado()
    {
        QFETCH(int, forma);
        QFETCH(QString, uf);
        QFETCH(QString, secaoFinal);
        const auto e = TWebServicesServicos::Padrao().doResolve(
            u"NFe"_s, uf, TFormaEmissao(forma), false, TServicoNFe::StatusServico);
        QCOMPARE(e.secao, secaoFinal);
        // An override of the contingency section is taken whatever the state.
        TWebServicesServicos t = TWebServicesServicos::Padrao();
        // The override is keyed on the contingency section name, not on the NFe_SVAN_H or
        // NFe_SVRS_H name reported above, yet the test expects the override to take effect.
        const QString sec = forma == int(TFormaEmissao::teSVCAN) ? u"NFe_SVC-AN_H"_s : u"NFe_SVC-RS_H"_s;
        // doCarregaTexto takes INI-style text: a [section] header followed by key=URL lines.
        // NfeStatusServico_4.00 is the key for the status service.
        t.doCarregaTexto((u'[' + sec + u"]\nNfeStatusServico_4.00=https://contingencia.test/status\n"_s).toUtf8());
        QCOMPARE(t.doResolve(u"NFe"_s, uf, TFormaEmissao(forma), false, TServicoNFe::StatusServico).url,
            u"https://contingencia.test/status"_s);
    }

    // Nineteen states fall to SVC-AN and eight to SVC-RS. Together they are the same 27 states
    // listed in autorizadorDeCadaEstado_data.
    void contingenciaDeCadaEstado_data()
    {
        QTest::addColumn<QString>("uf");
        QTest::addColumn<int>("forma");
        const QStringList an = { u"AC"_s, u"AL"_s, u"AP"_s, u"CE"_s, u"DF"_s, u"ES"_s, u"MG"_s, u"PA"_s, u"PB"_s,
            u"PI"_s, u"RJ"_s, u"RN"_s, u"RO"_s, u"RR"_s, u"RS"_s, u"SC"_s, u"SE"_s, u"SP"_s, u"TO"_s };
        const QStringList rs = { u"AM"_s, u"BA"_s, u"GO"_s, u"MA"_s, u"MS"_s, u"MT"_s, u"PE"_s, u"PR"_s };
        for (const QString &uf : an)
            QTest::addRow("%s", qPrintable(uf)) << uf << int(TFormaEmissao::teSVCAN);
        for (const QString &uf : rs)
            QTest::addRow("%s", qPrintable(uf)) << uf << int(TFormaEmissao::teSVCRS);
    }

    // Every state has its contingency authoriser, and the address it leads to is that authoriser's.
    void contingenciaDeCadaEstado()
    {
        QFETCH(QString, uf);
        QFETCH(int, forma);
        const TWebServicesServicos t = TWebServicesServicos::Padrao();
        QCOMPARE(int(t.FormaContingencia(uf)), forma);
        // FormaContingencia must ignore case: sp and SP give the same form.
        QCOMPARE(int(t.FormaContingencia(uf.toLower())), forma);
        // Feeding the chosen form back into resolution, in production, must end in the matching
        // SVAN or SVRS production section.
        const auto e = t.doResolve(u"NFe"_s, uf, t.FormaContingencia(uf), true, TServicoNFe::Autorizacao);
        QCOMPARE(e.secao, forma == int(TFormaEmissao::teSVCAN) ? u"NFe_SVAN_P"_s : u"NFe_SVRS_P"_s);
    }

    // An unknown state code throws instead of falling back to normal emission.
    void contingenciaSemEstado()
    {
        TWebServicesServicos t = TWebServicesServicos::Padrao();
        QVERIFY_THROWS_EXCEPTION(EQuillon, t.FormaContingencia(u"XX"_s));
        // A table that names something else for a state is an error, not normal emission.
        t.doCarregaTexto("[NFe_Contingencia]\nSP=SVC-SP\n");
        // SP now names a form the code does not recognise, so it throws. BA, absent from the
        // loaded [NFe_Contingencia] section, also throws, so the loaded section replaces the
        // compiled one rather than merging key by key.
        QVERIFY_THROWS_EXCEPTION(EQuillon, t.FormaContingencia(u"SP"_s));
        QVERIFY_THROWS_EXCEPTION(EQuillon, t.FormaContingencia(u"BA"_s));
    }

    // Each row gives an optional table text, the model and state to resolve, and the exact
    // expected message. erros always resolves in homologation, so every section name ends in _H.
    void erros_data()
    {
        QTest::addColumn<QString>("tabela");
        QTest::addColumn<QString>("modelo");
        QTest::addColumn<QString>("uf");
        QTest::addColumn<QString>("erro");
        QTest::newRow("modelo vazio") << QString() << QString() << u"SP"_s << u"ModeloDFe não pode ser vazio"_s;
        QTest::newRow("uf vazia") << QString() << u"NFe"_s << QString() << u"UF não pode ser vazia"_s;
        // The compiled table has no section for XX, so the message names the section it looked
        // for.
        QTest::newRow("secao ausente") << QString() << u"NFe"_s << u"XX"_s
                                       << u"Sessão \"NFe_XX_H\", não encontrada no arquivo \"FiscalNFeServicos\""_s;
        // The section exists but holds neither the status-service key nor a Usar redirection.
        QTest::newRow("sem Usar") << u"[NFe_XX_H]\nNFeAutorizacao_4.00=https://a.test/\n"_s << u"NFe"_s << u"XX"_s
                                  << u"URL para o serviço \"NFeStatusServico4\" não encontrada na sessão \"NFe_XX_H\" "
                                     u"no arquivo \"FiscalNFeServicos\""_s;
        // Usar sends resolution to another section. A section naming itself, or a two-step loop,
        // is detected, and in both rows the message names NFe_XX_H, where resolution began.
        QTest::newRow("circular em si") << u"[NFe_XX_H]\nUsar=NFe_XX_H\n"_s << u"NFe"_s << u"XX"_s
                                        << u"Redirecionamento circular detectado: Sessão \"NFe_XX_H\" no arquivo "
                                           u"\"FiscalNFeServicos\""_s;
        QTest::newRow("circular a dois") << u"[NFe_XX_H]\nUsar=NFe_YY_H\n[NFe_YY_H]\nUsar=NFe_XX_H\n"_s << u"NFe"_s
                                         << u"XX"_s
                                         << u"Redirecionamento circular detectado: Sessão \"NFe_XX_H\" no arquivo "
                                            u"\"FiscalNFeServicos\""_s;
        // A missing Usar target is reported under the target's name, NFe_ZZ_H, not the source's.
        QTest::newRow("destino ausente") << u"[NFe_XX_H]\nUsar=NFe_ZZ_H\n"_s << u"NFe"_s << u"XX"_s
                                         << u"Sessão \"NFe_ZZ_H\", não encontrada no arquivo \"FiscalNFeServicos\""_s;
    }

    // Loads the row's table, then expects resolution to throw with the exact message; QFAIL runs
    // only if nothing was thrown. The first three rows load an empty text and still expect errors
    // from the compiled table.
    void erros()
    {
        QFETCH(QString, tabela);
        QFETCH(QString, modelo);
        QFETCH(QString, uf);
        QFETCH(QString, erro);
        TWebServicesServicos t = TWebServicesServicos::Padrao();
        t.doCarregaTexto(tabela.toUtf8());
        try {
            t.doResolve(modelo, uf, TFormaEmissao::teNormal, false, TServicoNFe::StatusServico);
            QFAIL("resolução deveria falhar");
        } catch (const EQuillon &e) {
            QCOMPARE(e.mensagem(), erro);
        }
    }

    // Starts from a default-constructed, empty table rather than Padrao(), so only the loaded
    // sections exist. SoapAction= and WSDL= name further sections that hold per-service overrides.
    void padroesDeNamespaceEAcao()
    {
        TWebServicesServicos t;
        t.doCarregaTexto("[NFe_XX_H]\nnfestatusservico_4.00=https://x.test/s\n"
                         "NfeInutilizacao_4.00=https://x.test/i\nSoapAction=ACOES\nWSDL=NS\n"
                         "[ACOES]\nNfeInutilizacao_4.00=*\n[NS]\nNfeInutilizacao_4.00=urn:proprio\n");
        // Keys without regard to case; no WSDL entry: the standard namespace and action.
        const auto s = t.doResolve(u"NFe"_s, u"XX"_s, TFormaEmissao::teNormal, false, TServicoNFe::StatusServico);
        QCOMPARE(s.url, u"https://x.test/s"_s);
        QCOMPARE(s.wsdl, u"http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4"_s);
        QCOMPARE(s.soapAction, u"http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4/nfeStatusServicoNF"_s);
        // "*" means no action; a namespace from the table is taken as is.
        const auto i = t.doResolve(u"NFe"_s, u"XX"_s, TFormaEmissao::teNormal, false, TServicoNFe::Inutilizacao);
        // Inutilizacao takes urn:proprio from the WSDL section verbatim, and its * in the action
        // section yields an empty action.
        QCOMPARE(i.wsdl, u"urn:proprio"_s);
        QVERIFY(i.soapAction.isEmpty());
    }

    // Writes the override file into the installation folder set in initTestCase, then builds the
    // table with Padrao(). The file is removed at the end so it cannot affect other tests.
    void arquivoDaInstalacaoSobrepoe()
    {
        QFile f(m_dir.filePath(TWebServicesServicos::ArquivoSobreposicao));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Only the homologation SVRS section is overridden, and only with the status service. The
        // test only resolves, so no connection is made.
        f.write("[NFe_SVRS_H]\nNfeStatusServico_4.00=https://127.0.0.1:1/status\n");
        f.close();
        const TWebServicesServicos t = TWebServicesServicos::Padrao();
        // RJ goes through its compiled Usar to the overridden SVRS section...
        QCOMPARE(t.doResolve(u"NFe"_s, u"RJ"_s, TFormaEmissao::teNormal, false, TServicoNFe::StatusServico).url,
            u"https://127.0.0.1:1/status"_s);
        // ...which replaced the whole section: other services of it are gone, production is untouched.
        QVERIFY_THROWS_EXCEPTION(
            EQuillon, t.doResolve(u"NFe"_s, u"RJ"_s, TFormaEmissao::teNormal, false, TServicoNFe::Autorizacao));
        // Production still resolves to the compiled SVRS host, because only the _H section was
        // replaced.
        QVERIFY(t.doResolve(u"NFe"_s, u"RJ"_s, TFormaEmissao::teNormal, true, TServicoNFe::StatusServico)
                    .url.startsWith(u"https://nfe.svrs.rs.gov.br/"_s));
        QVERIFY(f.remove());
    }

private:
    // Temporary installation folder, deleted together with the test object.
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TstServicos)
#include "tst_servicos.moc"
