// The program's fiscal operations as a user reaches them: the invoice list hands the current invoice to
// the authorisation workflow, whose engine is configured from the working issuer (its A1 stored in the
// database, the stand-in's authority added through the setting) and talks to the SEFAZ stand-in over
// real TLS. The dialogs the user would see are answered and remembered.
#include "Ambiente.Sefaz.h"
#include "DataModule.Nfe.h"
#include "Formulario.NfeConsulta.h"
#include "Formulario.NfeMensagemStatus.h"
#include "Helper.Constantes.h"
#include "Helper.Ini.h"
#include "InstalacaoTeste.h"
#include "Programa.OperacoesFiscais.h"
#include "Service.Contingencia.h"
#include "Service.Emissor.h"
#include "Service.NfeComposicao.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

class TstOperacoesFiscais : public QObject
{
    Q_OBJECT

    std::unique_ptr<TAmbienteSefaz> FSefaz;
    std::unique_ptr<TInstalacaoTeste> FInst;
    std::unique_ptr<TdmNFe> FNFe;
    qint64 FEmissor = 0;

    static void doGravar(const QString &aCaminho, const QByteArray &aConteudo)
    {
        QFile f(aCaminho);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(aConteudo), aConteudo.size());
    }

    int doNovaNota()
    {
        QJsonArray itens;
        for (int i = 0; i < 3; ++i)
            itens.append(QJsonObject {
                { u"produto"_s, u"N00"_s }, { u"QUANTIDADE"_s, 1 + i }, { u"VL_UNITARIO"_s, 10.25 + i } });
        return TServiceNfeComposicao::doCriar(
            QJsonObject { { u"cliente"_s, u"44555666000181"_s },
                { u"cabecalho"_s, QJsonObject { { u"ID_NATOPERACAO"_s, 1 }, { u"MEIO_PAGAMENTO"_s, u"01"_s } } },
                { u"itens"_s, itens } })
            .Numero;
    }

    static QString Situacao(int aNumero)
    {
        return TInstalacaoTeste::doTexto(u"SELECT SITUACAO FROM TB_NFE WHERE NUMERO = %1"_s.arg(aNumero));
    }

    // The list on screen with the invoice aNumero as its current row.
    struct TTela
    {
        explicit TTela(int aNumero)
        {
            Tela.resize(1500, 640);
            Tela.show();
            QVERIFY(QTest::qWaitForWindowExposed(&Tela));
            TClientDataSet &cds = *Tela.cdsRegistro;
            for (cds.First(); !cds.Eof(); cds.Next())
                if (cds.FieldByName(u"NUMERO"_s).AsInteger() == aNumero)
                    return;
            QFAIL("nota fora da lista");
        }
        TfrmNfeConsulta Tela;
    };

    QStringList Titulos() const
    {
        QStringList t;
        for (const TDialogoVisto &d : FInst->Dialogos)
            t << d.Titulo;
        return t;
    }

private Q_SLOTS:
    void initTestCase()
    {
        FSefaz = std::make_unique<TAmbienteSefaz>();
        FInst = std::make_unique<TInstalacaoTeste>();
        const QString pasta = FInst->Pasta();
        doGravar(QDir(pasta).filePath(u"FiscalNFeServicos.ini"_s), FSefaz->fake.TextoTabelaHomologacao().toUtf8());
        doGravar(QDir(pasta).filePath(u"ca-teste.pem"_s), FSefaz->Autoridade().CaPem());
        THelperIni::doGravaString(Ini::PARAMETROS, Ini::SEFAZ_CA_ADICIONAL, QDir(pasta).filePath(u"ca-teste.pem"_s));

        // The issuer as the issuer screen stores it: its A1 and password in the row.
        TClientDataSet emissor;
        TServiceEmissor::doNovoEmissor(emissor);
        const std::pair<const char16_t *, QVariant> valores[] = { { u"RAZAO_SOCIAL", u"EMISSOR UM LTDA"_s },
            { u"CNPJ", u"11222333000181"_s }, { u"IE", u"110042490114"_s }, { u"CEP", u"01310100"_s },
            { u"ENDERECO", u"AV PAULISTA"_s }, { u"NUMERO", u"1000"_s }, { u"BAIRRO", u"BELA VISTA"_s },
            { u"CIDADE", 3550308 }, { u"DESC_CIDADE", u"SAO PAULO"_s }, { u"UF", u"SP"_s },
            { u"FONE", u"1130000000"_s }, { u"WS_TIPO_AMBIENTE", u"H"_s }, { u"CRT", 3 }, { u"SERIE", 1 },
            { u"SERIE_INICIAL", 1 }, { u"TIPO_CERTIFICADO", u"A1"_s } };
        for (const auto &[campo, valor] : valores)
            emissor.FieldByName(QString::fromUtf16(campo)).setValue(valor);
        emissor.FieldByName(u"CERTIFICADO"_s).setAsBytes(FSefaz->a1.pfx);
        emissor.FieldByName(u"CERTIFICADO_SENHA"_s).setAsString(QString::fromUtf8(FSefaz->a1.senha));
        TServiceEmissor::doGravar(emissor);
        FEmissor = emissor.FieldByName(u"ID_EMPRESA"_s).AsLargeInt();
        TInstalacaoTeste::doExec(
            u"INSERT INTO TB_PESSOA (ID_PESSOA, ID_EMPRESA, NOME, TIPO_PESSOA, CONTRIBUINTE, CNPJ_CPF, IE_RG, CEP, "
            "ENDERECO, NUMERO, BAIRRO, CIDADE, MUNICIPIO, UF, ATIVO, CONSUMIDOR_FINAL) VALUES (10, %1, 'COMERCIO "
            "PAULISTA LTDA', 'J', 'S', '44555666000181', '110.042.490.114', '13010000', 'RUA DAS FLORES', '10', "
            "'CENTRO', 3509502, 'CAMPINAS', 'SP', 'S', 0)"_s.arg(FEmissor));
        TInstalacaoTeste::doExec(
            u"INSERT INTO TB_PRODUTO (ID_PRODUTO, ID_EMPRESA, CODIGO, GTIN, DESCRICAO, UND, NCM, ORIGEM, CST, "
            "ICMS_BASE, ICMS_ALIQUOTA, ID_CSTPIS, PIS_ALIQUOTA, ID_CSTCOFINS, COFINS_ALIQUOTA, ID_CSTIPI, IPI_BASE, "
            "IPI_ALIQUOTA, IPI_ENQUADRAMENTO, VENDA_CFOP_DENTRO, VENDA_CFOP_FORA) VALUES (1, %1, 'N00', "
            "'7891234567895', 'PRODUTO N00', 'UN', '73181500', 0, '00', 100, 18, '01', 1.65, '01', 7.6, '53', 100, 0, "
            "'999', 5102, 6102)"_s.arg(FEmissor));
        dmDados->doCarregaEmissores();
        dmDados->fIdEmpresaEmissora = FEmissor;

        FNFe = std::make_unique<TdmNFe>();
        TOperacoesFiscaisPrograma::doInstalar(*FNFe);
    }

    void cleanupTestCase()
    {
        TfrmNfeConsulta::OperacoesFiscais() = {};
        FNFe.reset();
        FInst.reset();
    }

    void init()
    {
        FSefaz->doLimpar();
        FInst->Dialogos.clear();
        FInst->Resposta = TfrmWindowsAlert::RESULTADO_SIM;
        // A failure of the state's authoriser offers contingency; unless a test says otherwise the user
        // confirms and then gives up at the justification.
        TOperacoesFiscaisPrograma::PedirJustificativa = [](QWidget *, const QString &) { return QString(); };
    }

    // Autorizar on the list: confirmation, the status window while the workflow runs, the success alert,
    // the row green; SEFAZ holds exactly one document of the number.
    void autorizarPelaLista()
    {
        const int numero = doNovaNota();
        TTela t(numero);
        t.Tela.actAutorizar->trigger();
        QCOMPARE(Situacao(numero), u"E"_s);
        QCOMPARE(Titulos(), QStringList({ u"CONFIRMAÇÃO"_s, u"AUTORIZADA COM SUCESSO !"_s }));
        QCOMPARE(FInst->Dialogos.last().Tipo, tmSuccess);
        QCOMPARE(
            FInst->Dialogos.last().Mensagem, u"NF-e Nº %1 Autorizada com sucesso !"_s.arg(numero, 5, 10, QChar(u'0')));
        QCOMPARE(FSefaz->fake.AutorizadasDoNumero(numero, 1), 1);
        // The window went away with the operation and gave the program back.
        QVERIFY(!TfrmNfeMensagemStatus::Atual());
        QVERIFY(t.Tela.isEnabled());
        // The list was searched again: the row now shows the authorisation.
        QCOMPARE(t.Tela.cdsRegistro->FieldByName(u"SITUACAO"_s).AsString(), u"E"_s);
        QVERIFY(!t.Tela.cdsRegistro->FieldByName(u"CHAVE_ACESSO"_s).AsString().isEmpty());
        if (const QByteArray pasta = qgetenv("QUILLON_CAPTURAS"); !pasta.isEmpty())
            t.Tela.grab().save(QString::fromLocal8Bit(pasta) + u"/lista_autorizada.png"_s);

        // Answering "no" to the confirmation sends nothing.
        const int outra = doNovaNota();
        TTela t2(outra);
        FInst->Dialogos.clear();
        FInst->Resposta = TfrmWindowsAlert::RESULTADO_NAO;
        t2.Tela.actAutorizar->trigger();
        QCOMPARE(Situacao(outra), u"A"_s);
        QCOMPARE(FSefaz->fake.Chamadas(TFakeSefaz::TServico::Autorizacao), 1);
    }

    // An answer lost after SEFAZ authorised: the invoice waits in "T"; the one-step recovery (as at
    // start-up) finds the authorisation and reports it in one summary, without a second authorisation.
    void recuperacaoDepoisDeTimeout()
    {
        const int numero = doNovaNota();
        FSefaz->fake.doCarregarRoteiro(u"autorizacao sem-resposta-apos"_s);
        {
            TTela t(numero);
            t.Tela.actAutorizar->trigger();
        }
        QCOMPARE(Situacao(numero), u"T"_s);
        QVERIFY(Titulos().contains(u"[TIMEOUT] - NÃO HOUVE RETORNO DA SEFAZ !"_s));
        QCOMPARE(FSefaz->fake.AutorizadasDoNumero(numero, 1), 1);

        FInst->Dialogos.clear();
        QWidget principal;
        TOperacoesFiscaisPrograma::doOferecerRecuperacao(&principal);
        QCOMPARE(Titulos(), QStringList({ u"NF-E AGUARDANDO A SEFAZ"_s, u"CONSULTA DAS NF-E PENDENTES"_s }));
        QVERIFY2(
            FInst->Dialogos.first().Mensagem.startsWith(u"1 NF-e"_s), qPrintable(FInst->Dialogos.first().Mensagem));
        const QString resumo = FInst->Dialogos.last().Mensagem;
        QVERIFY2(resumo.contains(u"NF-e Nº %1 (série 1): AUTORIZADA - 100"_s.arg(numero, 5, 10, QChar(u'0'))),
            qPrintable(resumo));
        QCOMPARE(Situacao(numero), u"E"_s);
        QCOMPARE(FSefaz->fake.AutorizadasDoNumero(numero, 1), 1);

        // With nothing waiting, start-up says nothing.
        FInst->Dialogos.clear();
        TOperacoesFiscaisPrograma::doOferecerRecuperacao(&principal);
        QVERIFY(FInst->Dialogos.isEmpty());
    }

    // Status SEFAZ from the list's menu: the success alert that closes by itself.
    void statusSefaz()
    {
        TTela t(doNovaNota());
        t.Tela.actStatusSefaz->trigger();
        QCOMPARE(Titulos(), QStringList({ u"RETORNO DA CONSULTA"_s }));
        QCOMPARE(FInst->Dialogos.first().Mensagem, u"SERVIÇO EM OPERAÇÃO !"_s);
        QCOMPARE(FInst->Dialogos.first().Tipo, tmSuccess);
    }

    // A configuration that cannot work (the stand-in's authority no longer trusted) is shown under the
    // workflow's own title and leaves the invoice in typing.
    void erroAntesDoEnvio()
    {
        const int numero = doNovaNota();
        const QString ca = THelperIni::doLeString(Ini::PARAMETROS, Ini::SEFAZ_CA_ADICIONAL);
        THelperIni::doGravaString(Ini::PARAMETROS, Ini::SEFAZ_CA_ADICIONAL, FInst->Pasta() + u"/nao-existe.pem"_s);
        {
            TTela t(numero);
            t.Tela.actAutorizar->trigger();
        }
        THelperIni::doGravaString(Ini::PARAMETROS, Ini::SEFAZ_CA_ADICIONAL, ca);
        QCOMPARE(Titulos(), QStringList({ u"CONFIRMAÇÃO"_s, u"ERRO"_s }));
        QVERIFY2(FInst->Dialogos.last().Mensagem.contains(u"SEFAZ_CA_ADICIONAL"_s),
            qPrintable(FInst->Dialogos.last().Mensagem));
        QCOMPARE(Situacao(numero), u"A"_s);
        QVERIFY(!TfrmNfeMensagemStatus::Atual());
    }

    // The state's authoriser stops: after the failure the list offers contingency; the user confirms and
    // gives the justification (OK only from 15 characters); the same invoice is then authorised at
    // SVC-AN. When the state answers again, the status offers to leave and leaving restores normal
    // emission.
    void contingenciaPelaLista()
    {
        TFakeSefaz &fake = FSefaz->fake;
        fake.doParalisarAutorizador(109);
        const int numero = doNovaNota();
        QStringList pedidos;
        bool okComCurta = true;
        const auto padrao = TOperacoesFiscaisPrograma::PedirJustificativa;
        TOperacoesFiscaisPrograma::PedirJustificativa = [&](QWidget *aPai, const QString &aContingencia) {
            pedidos << aContingencia;
            TfrmJustificativaContingencia d(aContingencia, aPai);
            d.show();
            d.edtJustificativa->setPlainText(u"   SEFAZ PARADA   "_s);
            okComCurta = d.btnOk->isEnabled();
            d.edtJustificativa->setPlainText(u"SEFAZ SP PARALISADA SEM PREVISAO"_s);
            if (!d.btnOk->isEnabled())
                return QString();
            if (const QByteArray pasta = qgetenv("QUILLON_CAPTURAS"); !pasta.isEmpty())
                d.grab().save(QString::fromLocal8Bit(pasta) + u"/contingencia_justificativa.png"_s);
            return d.Justificativa();
        };
        {
            TTela t(numero);
            t.Tela.actAutorizar->trigger();
        }
        QCOMPARE(Titulos(),
            QStringList({ u"CONFIRMAÇÃO"_s, u"[SERVIÇO PARALISADO] - MENSAGEM DA SEFAZ"_s,
                u"ENTRAR EM CONTINGÊNCIA SVC-AN"_s, u"CONTINGÊNCIA SVC-AN"_s }));
        QVERIFY2(FInst->Dialogos.at(2).Mensagem.contains(u"A SEFAZ NÃO A RECEBEU"_s),
            qPrintable(FInst->Dialogos.at(2).Mensagem));
        QCOMPARE(pedidos, QStringList { u"SVC-AN"_s });
        QVERIFY(!okComCurta);
        QCOMPARE(Situacao(numero), u"A"_s);
        const TEstadoContingencia estado = TServiceContingencia::doEstado();
        QCOMPARE(estado.Autorizador(), u"SVC-AN"_s);
        QCOMPARE(estado.Justificativa, u"SEFAZ SP PARALISADA SEM PREVISAO"_s);

        FInst->Dialogos.clear();
        {
            TTela t(numero);
            t.Tela.actAutorizar->trigger();
        }
        QCOMPARE(Titulos(), QStringList({ u"CONFIRMAÇÃO"_s, u"AUTORIZADA COM SUCESSO !"_s }));
        QCOMPARE(Situacao(numero), u"E"_s);
        QCOMPARE(fake.AutorizadasDoNumero(numero, 1), 1);
        QCOMPARE(fake.Autorizadas().last().tpEmis, 6);

        fake.doParalisarAutorizador(0);
        FInst->Dialogos.clear();
        {
            TTela t(doNovaNota());
            t.Tela.actStatusSefaz->trigger();
        }
        QCOMPARE(Titulos(),
            QStringList({ u"RETORNO DA CONSULTA"_s, u"SAIR DA CONTINGÊNCIA SVC-AN"_s, u"EMISSÃO NORMAL"_s }));
        QVERIFY(!TServiceContingencia::doEstado().Ativa());
        TOperacoesFiscaisPrograma::PedirJustificativa = padrao;
    }
};

QTEST_MAIN(TstOperacoesFiscais)
#include "tst_operacoes_fiscais.moc"
