// The customer register through its real screens, on a fresh database of each product (embedded
// Firebird, the PostgreSQL server): typed in with an alphanumeric CNPJ or a CPF, the mandatory
// fields in their order, edited, duplicated to another issuer, deleted; the CEP and CNPJ buttons
// against the loopback stand-in of the look-up services.
#include "InstalacaoTeste.h"
#include "TelaTeste.h"

#include "../data/BancoTeste.h"

#include "ClientDataSet.h"
#include "DBControls.h"
#include "DBGrid.h"
#include "FakeConsultas.Servidor.h"
#include "Formulario.Cliente.h"
#include "Formulario.ImportacaoXml.h"
#include "Helper.Constantes.h"
#include "Helper.Ini.h"
#include "NotaXmlTeste.h"
#include "Service.Cliente.h"
#include "Sistema.Formulario.Aguarde.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {
using TelaTeste::doCaptura;
using TelaTeste::doDigita;
using TelaTeste::doGravar;
using TelaTeste::Edit;
// Used as the second issuer's CNPJ and as the key of the company look-up. EMPRESA types it in
// lower case, and the stored value is expected in this upper-case form.
const QString CNPJ_ALFA = u"12ABC34501DE35"_s;

// Fixes the template argument so each call only supplies the action on the customer edit window.
void doNoCadastro(std::function<void(TfrmClienteCadastro &)> aAcao)
{
    TelaTeste::doNoCadastro<TfrmClienteCadastro>(std::move(aAcao));
}

// A company as the user types it: mixed case, the letters of the CNPJ in lower case.
const QString EMPRESA = u"NOME=Comércio Alfa Ltda;CNPJ_CPF=12abc34501de35;IE_RG=110042490114;FONE=(11) 3333-4444;"
                        "EMAIL=Contato@Alfa.COM.BR;CEP=01310100;ENDERECO=Avenida Paulista;NUMERO=1000;"
                        "BAIRRO=Bela Vista;MUNICIPIO=São Paulo;CIDADE=3550308;UF=sp;COMPLEMENTO=Conj 12;"
                        "CEP_ENTREGA=20040020;ENDERECO_ENTREGA=Rua da Assembleia;NUMERO_ENTREGA=10;"
                        "BAIRRO_ENTREGA=Centro;MUNICIPIO_ENTREGA=Rio de Janeiro;CIDADE_ENTREGA=3304557;"
                        "UF_ENTREGA=rj;CNPJ_CPF_ENTREGA=11222333000181;IE_RG_ENTREGA=ISENTO"_s;
// A person with an 11-digit CPF and no delivery fields, so CEP_ENTREGA stays empty. NUMERO "s/n"
// is expected to be stored as "S/N".
const QString PESSOA = u"NOME=Maria da Silva;CNPJ_CPF=52998224725;IE_RG=123456;EMAIL=maria@exemplo.test;"
                       "CEP=70040010;ENDERECO=Esplanada;NUMERO=s/n;BAIRRO=Zona Civico-Administrativa;"
                       "MUNICIPIO=Brasília;CIDADE=5300108;UF=DF"_s;

// Reads one column of one TB_PESSOA row as text. The column name and id are pasted into the SQL,
// so only fixed column names from the tests go here.
QString Coluna(qint64 aId, const QString &aColuna)
{
    return TInstalacaoTeste::doTexto(
        u"SELECT "_s + aColuna + u" FROM TB_PESSOA WHERE ID_PESSOA = "_s + QString::number(aId));
}

// Inserts a customer straight into TB_PESSOA without the screens, with a fixed address and
// delivery address, person type 'J' and CLIENTE 'S'. arg numbers its placeholders by the number in
// the text, not by position, so aDocumento fills %4 and aAtivo fills %5. Text values are pasted
// inside single quotes, so aNome must not contain one.
void doInsereCliente(qint64 aId, qint64 aEmpresa, const QString &aNome, const QString &aDocumento,
    const QString &aAtivo = u"S"_s, const QString &aEmail = u"cliente@exemplo.test"_s)
{
    TInstalacaoTeste::doExec(u"INSERT INTO TB_PESSOA (ID_PESSOA, ID_EMPRESA, NOME, ATIVO, TIPO_PESSOA, CONTRIBUINTE, "
                             "CONSUMIDOR_FINAL, CLIENTE, FORNECEDOR, CNPJ_CPF, IE_RG, EMAIL, CEP, ENDERECO, NUMERO, "
                             "BAIRRO, CIDADE, MUNICIPIO, UF, CEP_ENTREGA, ENDERECO_ENTREGA, CIDADE_ENTREGA) VALUES "
                             "(%1, %2, '%3', '%5', 'J', 'S', 1, 'S', 'N', '%4', '1234', '%6', '01310100', "
                             "'AVENIDA PAULISTA', '1000', 'BELA VISTA', 3550308, 'SAO PAULO', 'SP', '20040020', "
                             "'RUA DA ASSEMBLEIA', 3304557)"_s.arg(
                                 QString::number(aId), QString::number(aEmpresa), aNome, aDocumento, aAtivo, aEmail));
}
} // namespace

class TstClientes : public QObject
{
    Q_OBJECT

    // A fresh database of the product with two issuers; the first is the working one.
    class TBancoDoCaso
    {
    public:
        // Opens a new database of the product, builds a TdmDados on that connection and then adds
        // the issuers to it.
        TBancoDoCaso(TTipoBanco aTipo, TBancosTeste &aBancos, TInstalacaoTeste &aInstalacao)
            : FInstalacao(aInstalacao)
        {
            FConexao = aBancos.Nova(aTipo);
            FDados = std::make_unique<TdmDados>(FConexao);
            doEmissores();
        }
        // Hands the shared connection and dmDados back to the installation's Firebird database, so
        // later cases, and the ones with no TBancoDoCaso, run on it again.
        ~TBancoDoCaso()
        {
            FDados.reset();
            TFactoryConexao::doDefineTipos(tbFirebird, teQtSql);
            TFactoryConexao::doDefineConexaoCompartilhada(FInstalacao.Dados().fConexao);
            dmDados = &FInstalacao.Dados();
        }
        // Inserts the two issuers only when TB_EMPRESA is empty, so calling it again on a database
        // that already has them adds nothing. It then reloads the issuer list and makes issuer 1
        // the working one.
        static void doEmissores()
        {
            if (TInstalacaoTeste::doInteiro(u"SELECT COUNT(*) FROM TB_EMPRESA"_s) == 0) {
                TInstalacaoTeste::doExec(u"INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CNPJ, STATUS) VALUES "
                                         "(1, 'EMISSOR UM LTDA', '11222333000181', 'ATIVO')"_s);
                TInstalacaoTeste::doExec(u"INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CNPJ, STATUS) VALUES "
                                         "(2, 'EMISSOR DOIS LTDA', '"_s
                    + CNPJ_ALFA + u"', 'ATIVO')"_s);
            }
            dmDados->doCarregaEmissores();
            dmDados->fIdEmpresaEmissora = 1;
        }

    private:
        TInstalacaoTeste &FInstalacao;
        iConexaoPtr FConexao;
        std::unique_ptr<TdmDados> FDados;
    };

    // Fills the data table with one row per database product: Firebird and PostgreSQL.
    static void doProdutos()
    {
        QTest::addColumn<int>("tipo");
        QTest::newRow("firebird") << int(tbFirebird);
        QTest::newRow("postgresql") << int(tbPostgreSQL);
    }

private Q_SLOTS:
    // Starts the local look-up server with one CEP on each service and one company. It then points
    // every look-up URL in the ini at its port, with 2000 ms timeouts, so no request leaves the
    // machine.
    void initTestCase()
    {
        m_inst = std::make_unique<TInstalacaoTeste>();
        m_bancos = std::make_unique<TBancosTeste>();
        m_fake.doIniciar();
        m_fake.doCadastrarCep(u"01310100"_s,
            { QJsonObject { { u"logradouro"_s, u"Avenida Paulista"_s }, { u"complemento"_s, u"lado par"_s },
                { u"bairro"_s, u"Bela Vista"_s }, { u"localidade"_s, u"São Paulo"_s }, { u"uf"_s, u"SP"_s },
                { u"ibge"_s, u"3550308"_s } } });
        // Known only by the second service.
        m_fake.doCadastrarCep(u"70040010"_s,
            { QJsonObject { { u"logradouro"_s, u"Esplanada dos Ministérios"_s }, { u"bairro"_s, u"Zona Cívico"_s },
                  { u"localidade"_s, u"Brasília"_s }, { u"uf"_s, u"DF"_s }, { u"ibge"_s, u"5300108"_s } },
                false, true });
        // The answer gives the CEP with a hyphen and the number as "S/N". consultaCnpj expects
        // these to be stored as "01310100" and "0".
        m_fake.doCadastrarEmpresa(CNPJ_ALFA,
            QJsonObject { { u"razao_social"_s, u"Comercio de Teste Ltda"_s }, { u"nome_fantasia"_s, u"LOJA"_s },
                { u"cnpj"_s, CNPJ_ALFA }, { u"ie"_s, u"110042490114"_s }, { u"regime"_s, u"Simples Nacional"_s },
                { u"cep"_s, u"01310-100"_s }, { u"logradouro"_s, u"Avenida Paulista"_s }, { u"numero"_s, u"S/N"_s },
                { u"bairro"_s, u"Bela Vista"_s }, { u"cidade"_s, u"São Paulo"_s }, { u"uf"_s, u"SP"_s },
                { u"cidade_ibge"_s, u"3550308"_s }, { u"complemento"_s, u"Conjunto 12"_s } });
        const QString base = u"http://127.0.0.1:%1"_s.arg(m_fake.Porta());
        THelperIni::doGravaString(Ini::SISTEMA, Ini::URL_TESTE_INTERNET, base);
        THelperIni::doGravaInteger(Ini::SISTEMA, Ini::TEMPO_TESTE_INTERNET, 2000);
        THelperIni::doGravaString(
            Ini::PARAMETROS, Ini::URL_API_CONSULTA, m_fake.Url(TFakeConsultas::TServico::ApiCnpj));
        THelperIni::doGravaString(Ini::PARAMETROS, Ini::URL_CEP_VIACEP, m_fake.Url(TFakeConsultas::TServico::ViaCep));
        THelperIni::doGravaString(Ini::PARAMETROS, Ini::URL_CEP_OPENCEP, m_fake.Url(TFakeConsultas::TServico::OpenCep));
        THelperIni::doGravaInteger(Ini::PARAMETROS, Ini::TEMPO_CEP, 2000);
        THelperIni::doGravaInteger(Ini::PARAMETROS, Ini::TEMPO_API_CONSULTA, 2000);
    }
    // The databases are released before the installation they were made next to.
    void cleanupTestCase()
    {
        m_bancos.reset();
        m_inst.reset();
    }
    // Each case starts with no recorded dialogs, confirmations answered Yes, and an empty request
    // history on the look-up server.
    void init()
    {
        m_inst->Dialogos.clear();
        m_inst->Resposta = TfrmWindowsAlert::RESULTADO_SIM;
        m_fake.doLimparHistorico();
    }

    // One row per product for a company and for a person.
    void inclusao_data()
    {
        QTest::addColumn<int>("tipo");
        QTest::addColumn<bool>("juridica");
        for (const auto &[nome, tipo] :
            { std::pair { "firebird", tbFirebird }, std::pair { "postgresql", tbPostgreSQL } }) {
            QTest::newRow(qPrintable(u"%1 empresa"_s.arg(QLatin1StringView(nome)))) << int(tipo) << true;
            QTest::newRow(qPrintable(u"%1 pessoa"_s.arg(QLatin1StringView(nome)))) << int(tipo) << false;
        }
    }
    // INCLUIR: the defaults of a new customer, the labels of the person type, the texts in their case,
    // the next key, the working issuer; the grid lists it and the other issuer's customers never.
    void inclusao()
    {
        QFETCH(int, tipo);
        QFETCH(bool, juridica);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, *m_inst);
        // Customer 9 belongs to issuer 2, so the grid shows only customer 7. The new key is
        // expected to be MAX(ID_PESSOA)+1 over both issuers: 9 + 1 = 10.
        doInsereCliente(7, 1, u"CLIENTE ANTIGO"_s, u"11222333000181"_s);
        doInsereCliente(9, 2, u"CLIENTE DE OUTRO EMISSOR"_s, u"99888777000166"_s);

        TfrmClientesConsulta tela;
        tela.resize(1000, 500);
        tela.show();
        TClientDataSet &cds = *tela.cdsRegistro;
        QCOMPARE(cds.RecordCount(), 1);
        bool conferido = false;
        // The action runs when the click below opens the modal window. A failed QVERIFY inside it
        // only leaves the lambda, so conferido is what shows that the checks ran to the end.
        doNoCadastro([&](TfrmClienteCadastro &c) {
            auto &k = c.Campos();
            QCOMPARE(cds.State(), dsInsert);
            QVERIFY(k.chkAtivo->isChecked());
            QVERIFY(k.chkCliente->isChecked());
            QVERIFY(!k.chkFornecedor->isChecked());
            QVERIFY(!k.chkContribuinte->isChecked());
            QVERIFY(!k.chkConsumidorFinal->isChecked());
            QVERIFY(k.chkPessoaJuridica->isChecked());
            QCOMPARE(k.lblDocumento->text(), u"CNPJ"_s);
            QCOMPARE(k.lblInscricao->text(), u"Inscrição Estadual"_s);
            // On insert the issuer cannot be changed; it is fixed to the working issuer 1.
            QVERIFY(!k.cmbEmpresa->isEnabled());
            QCOMPARE(k.cmbEmpresa->KeyValue().toLongLong(), 1);
            if (juridica) {
                doDigita(c, EMPRESA);
                k.chkContribuinte->click();
            } else {
                doDigita(c, PESSOA);
                // Unticked, the labels name a person's documents; no value changes.
                k.chkPessoaJuridica->click();
                QCOMPARE(k.lblDocumento->text(), u"CPF"_s);
                QCOMPARE(k.lblInscricao->text(), u"RG"_s);
                QCOMPARE(k.edtCnpjCpf->text(), u"52998224725"_s);
                QCOMPARE(k.edtIeRg->text(), u"123456"_s);
                // Ticks the final-consumer box, which is stored as CONSUMIDOR_FINAL 1.
                k.chkConsumidorFinal->click();
                k.chkPessoaJuridica->click();
                QCOMPARE(k.lblDocumento->text(), u"CNPJ"_s);
                k.chkPessoaJuridica->click();
            }
            doCaptura(c, juridica ? u"cliente_empresa"_s : u"cliente_pessoa"_s);
            doGravar(c);
            QVERIFY2(m_inst->Dialogos.isEmpty(), qPrintable(m_inst->Dialogos.value(0).Mensagem));
            QVERIFY(!c.isVisible());
            conferido = true;
        });
        // sSpeedButton1 on the browse screen opens the edit window in insert mode. doNoCadastro
        // has already armed the action for that moment.
        tela.findChild<QPushButton *>(u"sSpeedButton1"_s)->click();
        QVERIFY(conferido);

        QCOMPARE(TInstalacaoTeste::doInteiro(u"SELECT MAX(ID_PESSOA) FROM TB_PESSOA"_s), 10);
        QCOMPARE(Coluna(10, u"ID_EMPRESA"_s), u"1"_s);
        QCOMPARE(Coluna(10, u"ATIVO"_s), u"S"_s);
        QCOMPARE(Coluna(10, u"CLIENTE"_s), u"S"_s);
        QCOMPARE(Coluna(10, u"FORNECEDOR"_s), u"N"_s);
        if (juridica) {
            // Texts typed in mixed case are stored in upper case, including the letters of the
            // CNPJ, while the e-mail is stored in lower case.
            QCOMPARE(Coluna(10, u"NOME"_s), u"COMÉRCIO ALFA LTDA"_s);
            QCOMPARE(Coluna(10, u"CNPJ_CPF"_s), CNPJ_ALFA);
            QCOMPARE(Coluna(10, u"TIPO_PESSOA"_s), u"J"_s);
            QCOMPARE(Coluna(10, u"CONTRIBUINTE"_s), u"S"_s);
            QCOMPARE(Coluna(10, u"CONSUMIDOR_FINAL"_s), u"0"_s);
            QCOMPARE(Coluna(10, u"EMAIL"_s), u"contato@alfa.com.br"_s);
            QCOMPARE(Coluna(10, u"FONE"_s), u"(11) 3333-4444"_s);
            QCOMPARE(Coluna(10, u"MUNICIPIO"_s), u"SÃO PAULO"_s);
            QCOMPARE(Coluna(10, u"CIDADE"_s), u"3550308"_s);
            QCOMPARE(Coluna(10, u"UF"_s), u"SP"_s);
            QCOMPARE(Coluna(10, u"COMPLEMENTO"_s), u"CONJ 12"_s);
            QCOMPARE(Coluna(10, u"ENDERECO_ENTREGA"_s), u"RUA DA ASSEMBLEIA"_s);
            QCOMPARE(Coluna(10, u"CIDADE_ENTREGA"_s), u"3304557"_s);
            QCOMPARE(Coluna(10, u"UF_ENTREGA"_s), u"RJ"_s);
            QCOMPARE(Coluna(10, u"CNPJ_CPF_ENTREGA"_s), u"11222333000181"_s);
            QCOMPARE(Coluna(10, u"IE_RG_ENTREGA"_s), u"ISENTO"_s);
        } else {
            QCOMPARE(Coluna(10, u"NOME"_s), u"MARIA DA SILVA"_s);
            QCOMPARE(Coluna(10, u"CNPJ_CPF"_s), u"52998224725"_s);
            QCOMPARE(Coluna(10, u"TIPO_PESSOA"_s), u"F"_s);
            QCOMPARE(Coluna(10, u"CONTRIBUINTE"_s), u"N"_s);
            QCOMPARE(Coluna(10, u"CONSUMIDOR_FINAL"_s), u"1"_s);
            QCOMPARE(Coluna(10, u"NUMERO"_s), u"S/N"_s);
            QCOMPARE(Coluna(10, u"CEP_ENTREGA"_s), QString());
        }

        // The list of the working issuer, ordered by name; the search takes the document too.
        QCOMPARE(cds.RecordCount(), 2);
        QVERIFY(!cds.Locate(u"ID_PESSOA"_s, 9));
        QCOMPARE(cds.FieldByName(u"ID_PESSOA"_s).ProviderFlags(), TProviderFlags(pfInKey));
        // Either term leaves only row 10. For the company, the term carries three letters past the
        // 14 characters of the CNPJ and still matches.
        tela.edtPesquisa()->setText(juridica ? u"12ABC34501DE35XYZ"_s : u"529982"_s);
        QCOMPARE(cds.RecordCount(), 1);
        QCOMPARE(cds.FieldByName(u"ID_PESSOA"_s).AsInteger(), 10);
        // Customer 9's name contains the term, but it belongs to issuer 2, so nothing is listed.
        tela.edtPesquisa()->setText(u"OUTRO EMISSOR"_s);
        QCOMPARE(cds.RecordCount(), 0);
        tela.edtPesquisa()->clear();
        doCaptura(tela, u"clientes_consulta_"_s + (juridica ? u"empresa"_s : u"pessoa"_s));
    }

    // Row i empties field i and every field after it, while the fields before it keep EMPRESA's
    // values. For example, the CIDADE row empties CIDADE, MUNICIPIO and BAIRRO and expects
    // "Informe o CÓDIGO IBGE !".
    void validacoes_data()
    {
        QTest::addColumn<int>("tipo");
        QTest::addColumn<QString>("apagar");
        QTest::addColumn<QString>("mensagem");
        // Each row empties one field and every field checked after it: the first message is its own.
        const QList<std::pair<QString, QString>> ordem = {
            { u"NOME"_s, u"Informe a RAZÃO SOCIAL !"_s },
            { u"CNPJ_CPF"_s, u"Informe a CNPJ/CPF !"_s },
            { u"CEP"_s, u"Informe o CEP !"_s },
            { u"ENDERECO"_s, u"Informe a RUA !"_s },
            { u"NUMERO"_s, u"Informe o NÚMERO !"_s },
            { u"CIDADE"_s, u"Informe o CÓDIGO IBGE !"_s },
            { u"MUNICIPIO"_s, u"Informe o CIDADE !"_s },
            { u"BAIRRO"_s, u"Informe o BAIRRO !"_s },
        };
        for (const auto &[nome, tipo] :
            { std::pair { "firebird", tbFirebird }, std::pair { "postgresql", tbPostgreSQL } }) {
            for (qsizetype i = 0; i < ordem.size(); ++i) {
                QStringList apagar;
                for (qsizetype j = i; j < ordem.size(); ++j)
                    apagar << ordem[j].first + u'=';
                QTest::newRow(qPrintable(u"%1 %2"_s.arg(QLatin1StringView(nome), ordem[i].first)))
                    << int(tipo) << apagar.join(u';') << ordem[i].second;
            }
            // A seven-digit CEP gets the CEP message even though ENDERECO is also empty, so the
            // length of the CEP is checked before the street.
            QTest::newRow(qPrintable(u"%1 CEP de 7"_s.arg(QLatin1StringView(nome))))
                << int(tipo) << u"CEP=0131010;ENDERECO="_s << u"Informe o CEP !"_s;
            // A CEP of blanks counts as empty, and so does a name of blanks in the next row.
            QTest::newRow(qPrintable(u"%1 CEP em branco"_s.arg(QLatin1StringView(nome))))
                << int(tipo) << u"CEP=        "_s << u"Informe o CEP !"_s;
            QTest::newRow(qPrintable(u"%1 nome em branco"_s.arg(QLatin1StringView(nome))))
                << int(tipo) << u"NOME=   ;CNPJ_CPF="_s << u"Informe a RAZÃO SOCIAL !"_s;
        }
    }
    // GRAVAR checks the mandatory fields in order; the window stays open with what was typed and
    // nothing is written.
    void validacoes()
    {
        QFETCH(int, tipo);
        QFETCH(QString, apagar);
        QFETCH(QString, mensagem);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, *m_inst);
        TfrmClientesConsulta tela;
        tela.show();
        bool conferido = false;
        doNoCadastro([&](TfrmClienteCadastro &c) {
            // EMPRESA fills every field first, and then the row's pairs empty some of them, in
            // order.
            doDigita(c, EMPRESA);
            doDigita(c, apagar);
            doGravar(c);
            QCOMPARE(m_inst->Dialogos.size(), 1);
            QCOMPARE(m_inst->Dialogos.first().Tipo, tmDanger);
            QCOMPARE(m_inst->Dialogos.first().Titulo, u"ERRO"_s);
            QCOMPARE(m_inst->Dialogos.first().Mensagem, mensagem);
            QVERIFY(c.isVisible());
            QCOMPARE(tela.cdsRegistro->State(), dsInsert);
            // What was typed in the fields that were not emptied is still in the row after the
            // refused save.
            QCOMPARE(tela.cdsRegistro->FieldByName(u"IE_RG"_s).AsString(), u"110042490114"_s);
            conferido = true;
        });
        tela.findChild<QPushButton *>(u"sSpeedButton1"_s)->click();
        QVERIFY(conferido);
        QCOMPARE(TInstalacaoTeste::doInteiro(u"SELECT COUNT(*) FROM TB_PESSOA"_s), 0);
        // Once the action ends, the window is rejected and the pending insert is dropped, so the
        // dataset is back in browse mode.
        QCOMPARE(tela.cdsRegistro->State(), dsBrowse);
    }

    void contribuinteSemInscricao_data() { doProdutos(); }
    // A contributor of ICMS with no state registration is warned about, and saved.
    void contribuinteSemInscricao()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, *m_inst);
        TfrmClientesConsulta tela;
        tela.show();
        doNoCadastro([&](TfrmClienteCadastro &c) {
            // The pairs are applied in order, so the trailing IE_RG= empties the registration that
            // EMPRESA typed.
            doDigita(c, EMPRESA + u";IE_RG="_s);
            c.Campos().chkContribuinte->click();
            doGravar(c);
        });
        tela.findChild<QPushButton *>(u"sSpeedButton1"_s)->click();
        // Checked after the click returns, since the modal window and its save ran inside it. The
        // ALERTA warning does not stop the save, and the row gets id 1 in the new database.
        QCOMPARE(m_inst->Dialogos.size(), 1);
        QCOMPARE(m_inst->Dialogos.first().Tipo, tmDanger);
        QCOMPARE(m_inst->Dialogos.first().Titulo, u"ALERTA"_s);
        QCOMPARE(m_inst->Dialogos.first().Mensagem, u"Cliente contribuinte de ICMS faltando Inscrição Estadual !"_s);
        QCOMPARE(Coluna(1, u"CONTRIBUINTE"_s), u"S"_s);
        QCOMPARE(Coluna(1, u"IE_RG"_s), QString());
    }

    void edicaoEExclusao_data() { doProdutos(); }
    // Editar changes the stored row and keeps its issuer; Excluir removes it from the database and
    // the grid.
    void edicaoEExclusao()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, *m_inst);
        doInsereCliente(3, 1, u"ALFA COMERCIO"_s, u"11222333000181"_s);
        doInsereCliente(4, 1, u"BETA INDUSTRIA"_s, u"52998224725"_s);
        TfrmClientesConsulta tela;
        tela.show();
        TClientDataSet &cds = *tela.cdsRegistro;
        // Locate moves the current row to customer 4. RecNo counts from 1, hence RecNo() - 1 as
        // the grid row index.
        QVERIFY(cds.Locate(u"ID_PESSOA"_s, 4));
        bool conferido = false;
        doNoCadastro([&](TfrmClienteCadastro &c) {
            QCOMPARE(cds.State(), dsEdit);
            QCOMPARE(c.Campos().edtNome->text(), u"BETA INDUSTRIA"_s);
            QVERIFY(!c.Campos().cmbEmpresa->isEnabled());
            doDigita(c, u"NOME=Beta Indústria S.A.;NUMERO=2000A"_s);
            // Unticking Ativo is stored as ATIVO "N".
            c.Campos().chkAtivo->click();
            doGravar(c);
            QVERIFY(m_inst->Dialogos.isEmpty());
            conferido = true;
        });
        Q_EMIT tela.Grid()->buttonColumnClicked(u"Editar"_s, cds.RecNo() - 1);
        QVERIFY(conferido);
        QCOMPARE(Coluna(4, u"NOME"_s), u"BETA INDÚSTRIA S.A."_s);
        QCOMPARE(Coluna(4, u"NUMERO"_s), u"2000A"_s);
        QCOMPARE(Coluna(4, u"ATIVO"_s), u"N"_s);
        QCOMPARE(Coluna(4, u"ID_EMPRESA"_s), u"1"_s);
        QCOMPARE(Coluna(4, u"CNPJ_CPF"_s), u"52998224725"_s);
        QCOMPARE(TInstalacaoTeste::doInteiro(u"SELECT COUNT(*) FROM TB_PESSOA"_s), 2);
        QVERIFY(cds.Locate(u"ID_PESSOA"_s, 4));
        QCOMPARE(cds.FieldByName(u"NOME"_s).AsString(), u"BETA INDÚSTRIA S.A."_s);

        // Refused confirmation: nothing deleted.
        m_inst->Resposta = TfrmWindowsAlert::RESULTADO_NAO;
        Q_EMIT tela.Grid()->buttonColumnClicked(u"Excluir"_s, cds.RecNo() - 1);
        QCOMPARE(TInstalacaoTeste::doInteiro(u"SELECT COUNT(*) FROM TB_PESSOA"_s), 2);
        m_inst->Resposta = TfrmWindowsAlert::RESULTADO_SIM;
        m_inst->Dialogos.clear();
        QVERIFY(cds.Locate(u"ID_PESSOA"_s, 3));
        Q_EMIT tela.Grid()->buttonColumnClicked(u"Excluir"_s, cds.RecNo() - 1);
        QCOMPARE(m_inst->Dialogos.size(), 1);
        QCOMPARE(m_inst->Dialogos.first().Titulo, u"CONFIRMAÇÃO"_s);
        QCOMPARE(m_inst->Dialogos.first().Mensagem, u"Deseja Excluir esse Registro ?"_s);
        QCOMPARE(TInstalacaoTeste::doInteiro(u"SELECT COUNT(*) FROM TB_PESSOA WHERE ID_PESSOA = 3"_s), 0);
        QCOMPARE(TInstalacaoTeste::doInteiro(u"SELECT COUNT(*) FROM TB_PESSOA"_s), 1);
        QCOMPARE(cds.RecordCount(), 1);
        QVERIFY(!cds.Locate(u"ID_PESSOA"_s, 3));
    }

    void duplicacao_data() { doProdutos(); }
    // Duplicar copies every column into a new row with a new key; the copy may go to another issuer.
    // Closed without saving, nothing is added.
    void duplicacao()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, *m_inst);
        // The double quotes in the name appear unchanged inside the quotes of the confirmation
        // message.
        doInsereCliente(5, 1, u"GAMA \"MATRIZ\" LTDA"_s, u"11222333000181"_s);
        TfrmClientesConsulta tela;
        tela.show();
        TClientDataSet &cds = *tela.cdsRegistro;
        QCOMPARE(cds.RecordCount(), 1);

        bool conferido = false;
        doNoCadastro([&](TfrmClienteCadastro &c) {
            QCOMPARE(cds.State(), dsInsert);
            QCOMPARE(c.Campos().edtNome->text(), u"GAMA \"MATRIZ\" LTDA"_s);
            QCOMPARE(c.Campos().edtEnderecoEntrega->text(), u"RUA DA ASSEMBLEIA"_s);
            // Unlike a new customer, a copy may have its issuer changed.
            QVERIFY(c.Campos().cmbEmpresa->isEnabled());
            c.Campos().cmbEmpresa->setKeyValue(QVariant(qint64(2)));
            doDigita(c, u"NOME=Gama Filial"_s);
            doGravar(c);
            // The only dialog is the confirmation to duplicate; saving itself raises none.
            QVERIFY2(m_inst->Dialogos.size() == 1, qPrintable(m_inst->Dialogos.last().Mensagem));
            QVERIFY(!c.isVisible());
            conferido = true;
        });
        Q_EMIT tela.Grid()->buttonColumnClicked(u"Duplicar"_s, 0);
        QVERIFY(conferido);
        QCOMPARE(m_inst->Dialogos.first().Titulo, u"CONFIRMAÇÃO"_s);
        QCOMPARE(m_inst->Dialogos.first().Mensagem, u"Deseja DUPLICAR o Cliente \"GAMA \"MATRIZ\" LTDA\" ?"_s);
        QCOMPARE(TInstalacaoTeste::doInteiro(u"SELECT COUNT(*) FROM TB_PESSOA"_s), 2);
        // The copy takes the next key, 5 + 1 = 6. Every listed column is copied from row 5, and
        // only NOME and ID_EMPRESA differ.
        QCOMPARE(Coluna(6, u"NOME"_s), u"GAMA FILIAL"_s);
        QCOMPARE(Coluna(6, u"ID_EMPRESA"_s), u"2"_s);
        for (const QString &coluna :
            { u"CNPJ_CPF"_s, u"CONTRIBUINTE"_s, u"CONSUMIDOR_FINAL"_s, u"IE_RG"_s, u"EMAIL"_s, u"CEP"_s, u"ENDERECO"_s,
                u"CIDADE"_s, u"MUNICIPIO"_s, u"CEP_ENTREGA"_s, u"ENDERECO_ENTREGA"_s, u"CIDADE_ENTREGA"_s })
            QCOMPARE(Coluna(6, coluna), Coluna(5, coluna));
        QCOMPARE(Coluna(5, u"NOME"_s), u"GAMA \"MATRIZ\" LTDA"_s);
        // The copy went to the other issuer: the working issuer's list is unchanged.
        QCOMPARE(cds.RecordCount(), 1);
        QCOMPARE(cds.State(), dsBrowse);

        // Answered No, or closed without saving: nothing added, the grid as before.
        m_inst->Dialogos.clear();
        m_inst->Resposta = TfrmWindowsAlert::RESULTADO_NAO;
        // Answered No, only the confirmation appears and no edit window opens.
        Q_EMIT tela.Grid()->buttonColumnClicked(u"Duplicar"_s, 0);
        QCOMPARE(m_inst->Dialogos.size(), 1);
        QCOMPARE(cds.State(), dsBrowse);
        m_inst->Resposta = TfrmWindowsAlert::RESULTADO_SIM;
        // Answered Yes, the window opens and is closed from imgFechar without saving, so no row is
        // added.
        doNoCadastro([&](TfrmClienteCadastro &c) {
            doDigita(c, u"NOME=Fantasma"_s);
            c.findChild<QToolButton *>(u"imgFechar"_s)->click();
        });
        Q_EMIT tela.Grid()->buttonColumnClicked(u"Duplicar"_s, 0);
        QCOMPARE(TInstalacaoTeste::doInteiro(u"SELECT COUNT(*) FROM TB_PESSOA"_s), 2);
        QCOMPARE(cds.State(), dsBrowse);
        QCOMPARE(cds.RecordCount(), 1);
        QCOMPARE(cds.FieldByName(u"NOME"_s).AsString(), u"GAMA \"MATRIZ\" LTDA"_s);
    }

    void pesquisaDaNota_data() { doProdutos(); }
    // The invoice screen's search: active customers of the working issuer only, at most 20.
    void pesquisaDaNota()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, *m_inst);
        // Customers 01 to 25 of issuer 1; each document is "1122233300" plus four digits, 14
        // characters in all.
        for (int i = 1; i <= 25; ++i)
            doInsereCliente(
                i, 1, u"CLIENTE %1"_s.arg(i, 2, 10, QChar(u'0')), u"1122233300%1"_s.arg(i, 4, 10, QChar(u'0')));
        doInsereCliente(30, 1, u"CLIENTE INATIVO"_s, u"52998224725"_s, u"N"_s);
        doInsereCliente(31, 2, u"CLIENTE OUTRO"_s, u"52998224725"_s);
        TClientDataSet cds;
        TServiceCliente::doPesquisaAutoComplete(QString(), cds);
        // An empty term returns at most 20 rows, ordered so that "CLIENTE 01" comes first.
        QCOMPARE(cds.RecordCount(), 20);
        QCOMPARE(cds.FieldByName(u"NOME"_s).AsString(), u"CLIENTE 01"_s);
        TServiceCliente::doPesquisaAutoComplete(u"52998224725"_s, cds);
        // The CPF belongs only to the inactive customer 30 and to customer 31 of issuer 2, so
        // nothing is found.
        QCOMPARE(cds.RecordCount(), 0);
        TServiceCliente::doPesquisaAutoComplete(u"CLIENTE 2"_s, cds);
        // "CLIENTE 2" matches CLIENTE 20 to CLIENTE 25: 6 rows.
        QCOMPARE(cds.RecordCount(), 6);
        // The invoice list's search by e-mail, and a quote in the term.
        TServiceCliente::doConsultarClientes(u"CLIENTE@EXEMPLO"_s, cds);
        QCOMPARE(cds.RecordCount(), 0);
        TServiceCliente::doConsultarClientes(u"cliente@exemplo"_s, cds);
        // 26 = the 25 active customers plus the inactive 30, all of issuer 1. So this search keeps
        // inactive customers, drops other issuers, and matches the e-mail in lower case only.
        QCOMPARE(cds.RecordCount(), 26);
        TServiceCliente::doConsultarClientes(u"O'BRIEN"_s, cds);
        // A single quote in the term returns no rows rather than an error.
        QCOMPARE(cds.RecordCount(), 0);
        // The document check of the import looks at the issuer the issuer list stands on.
        QVERIFY(dmDados->cdsEmissores->Locate(u"ID_EMPRESA"_s, 1));
        QVERIFY(TServiceCliente::IsDocumentoJaExiste(u"52998224725"_s));
        QVERIFY(!TServiceCliente::IsDocumentoJaExiste(u"52998224726"_s));
        TInstalacaoTeste::doExec(u"DELETE FROM TB_PESSOA WHERE ID_PESSOA = 30"_s);
        QVERIFY(!TServiceCliente::IsDocumentoJaExiste(u"52998224725"_s));
        QVERIFY(dmDados->cdsEmissores->Locate(u"ID_EMPRESA"_s, 2));
        QVERIFY(TServiceCliente::IsDocumentoJaExiste(u"52998224725"_s));
    }

    // CEP buttons of both groups fill their own group from the look-up services; anything but 8
    // digits is refused before asking; an unknown CEP shows the look-up's error.
    void consultaCep()
    {
        // This case runs on the installation's database, so the issuers are ensured there instead
        // of in a new database.
        TBancoDoCaso::doEmissores();
        TfrmClientesConsulta tela;
        tela.show();
        TClientDataSet &cds = *tela.cdsRegistro;
        bool conferido = false;
        doNoCadastro([&](TfrmClienteCadastro &c) {
            auto &k = c.Campos();
            doDigita(c, u"CEP=01310100;CEP_ENTREGA=70040010"_s);
            // The main button fills only the main group, in upper case. The delivery group stays
            // null and the status label ends empty.
            k.btnConsultaCep->click();
            QVERIFY2(m_inst->Dialogos.isEmpty(), qPrintable(m_inst->Dialogos.value(0).Mensagem));
            QCOMPARE(cds.FieldByName(u"ENDERECO"_s).AsString(), u"AVENIDA PAULISTA"_s);
            QCOMPARE(cds.FieldByName(u"BAIRRO"_s).AsString(), u"BELA VISTA"_s);
            QCOMPARE(cds.FieldByName(u"MUNICIPIO"_s).AsString(), u"SÃO PAULO"_s);
            QCOMPARE(cds.FieldByName(u"UF"_s).AsString(), u"SP"_s);
            QCOMPARE(cds.FieldByName(u"CIDADE"_s).AsInteger(), 3550308);
            QCOMPARE(k.edtMunicipio->text(), u"SÃO PAULO"_s);
            QVERIFY(cds.FieldByName(u"ENDERECO_ENTREGA"_s).IsNull());
            QCOMPARE(k.lblStatus->text(), QString());

            // This CEP is known only by the second service, so the delivery group is filled from
            // it; the main address is left as it was.
            k.btnConsultaCepEntrega->click();
            QVERIFY2(m_inst->Dialogos.isEmpty(), qPrintable(m_inst->Dialogos.value(0).Mensagem));
            QCOMPARE(cds.FieldByName(u"ENDERECO_ENTREGA"_s).AsString(), u"ESPLANADA DOS MINISTÉRIOS"_s);
            QCOMPARE(cds.FieldByName(u"MUNICIPIO_ENTREGA"_s).AsString(), u"BRASÍLIA"_s);
            QCOMPARE(cds.FieldByName(u"UF_ENTREGA"_s).AsString(), u"DF"_s);
            QCOMPARE(cds.FieldByName(u"CIDADE_ENTREGA"_s).AsInteger(), 5300108);
            QCOMPARE(cds.FieldByName(u"ENDERECO"_s).AsString(), u"AVENIDA PAULISTA"_s);
            QCOMPARE(k.edtEnderecoEntrega->text(), u"ESPLANADA DOS MINISTÉRIOS"_s);
            doCaptura(c, u"cliente_cep"_s);

            // Seven digits: refused without a request.
            m_fake.doLimparHistorico();
            // Seven digits are refused before any request, so the look-up server records none.
            doDigita(c, u"CEP=0131010"_s);
            k.btnConsultaCep->click();
            QCOMPARE(m_inst->Dialogos.size(), 1);
            QCOMPARE(m_inst->Dialogos.first().Titulo, u"ERRO"_s);
            QCOMPARE(m_inst->Dialogos.first().Mensagem, u"CEP deve possuir 8 dígitos !"_s);
            QVERIFY(m_fake.Requisicoes().isEmpty());

            m_inst->Dialogos.clear();
            // An unknown CEP shows its error with the CEP quoted, and the delivery address found
            // before is kept.
            doDigita(c, u"CEP_ENTREGA=99999999"_s);
            k.btnConsultaCepEntrega->click();
            QCOMPARE(m_inst->Dialogos.size(), 1);
            QCOMPARE(m_inst->Dialogos.first().Titulo, u"ERRO"_s);
            QCOMPARE(m_inst->Dialogos.first().Mensagem, u"CEP \"99999999\" não encontrado !"_s);
            QCOMPARE(cds.FieldByName(u"ENDERECO_ENTREGA"_s).AsString(), u"ESPLANADA DOS MINISTÉRIOS"_s);
            QCOMPARE(k.lblStatus->text(), QString());
            conferido = true;
        });
        tela.findChild<QPushButton *>(u"sSpeedButton1"_s)->click();
        QVERIFY(conferido);
    }

    // The CNPJ button fills the company's data (an alphanumeric CNPJ typed in lower case); a CPF is
    // refused by the look-up before any request.
    void consultaCnpj()
    {
        TBancoDoCaso::doEmissores();
        TfrmClientesConsulta tela;
        tela.show();
        TClientDataSet &cds = *tela.cdsRegistro;
        bool conferido = false;
        doNoCadastro([&](TfrmClienteCadastro &c) {
            // The CNPJ is typed in lower case, and the look-up still finds the company registered
            // under CNPJ_ALFA.
            doDigita(c, u"CNPJ_CPF=12abc34501de35"_s);
            c.Campos().btnConsultaCnpj->click();
            QVERIFY2(m_inst->Dialogos.isEmpty(), qPrintable(m_inst->Dialogos.value(0).Mensagem));
            QCOMPARE(cds.FieldByName(u"NOME"_s).AsString(), u"COMERCIO DE TESTE LTDA"_s);
            QCOMPARE(cds.FieldByName(u"IE_RG"_s).AsString(), u"110042490114"_s);
            QCOMPARE(cds.FieldByName(u"CEP"_s).AsString(), u"01310100"_s);
            // The service's "S/N" is stored as "0", and the CEP loses its hyphen.
            QCOMPARE(cds.FieldByName(u"NUMERO"_s).AsString(), u"0"_s);
            QCOMPARE(cds.FieldByName(u"ENDERECO"_s).AsString(), u"AVENIDA PAULISTA"_s);
            QCOMPARE(cds.FieldByName(u"MUNICIPIO"_s).AsString(), u"SÃO PAULO"_s);
            QCOMPARE(cds.FieldByName(u"CIDADE"_s).AsInteger(), 3550308);
            QCOMPARE(cds.FieldByName(u"COMPLEMENTO"_s).AsString(), u"CONJUNTO 12"_s);
            QCOMPARE(c.Campos().lblStatus->text(), QString());
            QVERIFY(!m_fake.Requisicoes().isEmpty());

            m_fake.doLimparHistorico();
            // A CPF is refused with an error while the data loaded before stays. The check only
            // allows requests that never mention cnpj.
            doDigita(c, u"CNPJ_CPF=52998224725"_s);
            c.Campos().btnConsultaCnpj->click();
            QCOMPARE(m_inst->Dialogos.size(), 1);
            QCOMPARE(m_inst->Dialogos.first().Titulo, u"ERRO"_s);
            QCOMPARE(m_inst->Dialogos.first().Mensagem,
                u"[ERRO AO CONSULTAR:] Consulta disponível apenas para pessoa JURÍDICA !"_s);
            QCOMPARE(cds.FieldByName(u"NOME"_s).AsString(), u"COMERCIO DE TESTE LTDA"_s);
            QVERIFY(m_fake.Requisicoes().isEmpty() || !m_fake.Requisicoes().join(u' ').contains(u"cnpj"_s));
            conferido = true;
        });
        tela.findChild<QPushButton *>(u"sSpeedButton1"_s)->click();
        QVERIFY(conferido);
    }

    void importacaoXml_data() { doProdutos(); }
    // IMPORTAR VIA XML: confirmed for the working issuer, a good invoice and a file that is no XML;
    // the recipient comes in and the grid lists it, the hostile file is counted with its reason, and
    // the same invoice again only counts a duplicate.
    void importacaoXml()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, *m_inst);
        QTemporaryDir pasta;
        QVERIFY(pasta.isValid());
        // A good invoice whose recipient, CNPJ 12345678000195, is the customer the import should
        // create.
        const QString boa = NotaXmlTeste::doArquivo(
            pasta, u"boa.xml"_s, NotaXmlTeste::doNota(u"12345678000195"_s, u"Comércio Ação Ltda"_s));
        const QString hostil = NotaXmlTeste::doArquivo(pasta, u"planilha.xml"_s, NotaXmlTeste::doHostil());
        QVERIFY(!boa.isEmpty() && !hostil.isEmpty());
        QWidget *pai = nullptr;
        // Replaces the file chooser: it records the parent window it is called with and returns
        // both files.
        TImportacaoXmlTela::EscolheArquivos = [&](QWidget *aTela) {
            pai = aTela;
            return QStringList { boa, hostil };
        };
        // Clears the hook when the case ends, even when a failed check returns early.
        struct TRestaura
        {
            ~TRestaura() { TImportacaoXmlTela::EscolheArquivos = {}; }
        } restaura;

        TfrmClientesConsulta tela;
        tela.resize(1000, 500);
        tela.show();
        TClientDataSet &cds = *tela.cdsRegistro;
        QCOMPARE(cds.RecordCount(), 0);
        QCOMPARE(tela.btnImportarXml()->text(), u"IMPORTAR VIA XML"_s);
        QVERIFY(tela.btnImportarXml()->isVisible());

        // Declined: no file is asked for and nothing changes.
        m_inst->Resposta = TfrmWindowsAlert::RESULTADO_NAO;
        tela.btnImportarXml()->click();
        QCOMPARE(m_inst->Dialogos.size(), 1);
        QCOMPARE(m_inst->Dialogos.first().Titulo, u"CONFIRMAÇÃO"_s);
        QCOMPARE(
            m_inst->Dialogos.first().Mensagem, u"Deseja IMPORTAR os clientes para o Emissor \r\nEMISSOR UM LTDA ?"_s);
        QCOMPARE(pai, nullptr);
        QCOMPARE(TInstalacaoTeste::doInteiro(u"SELECT COUNT(*) FROM TB_PESSOA"_s), 0);

        m_inst->Dialogos.clear();
        m_inst->Resposta = TfrmWindowsAlert::RESULTADO_SIM;
        tela.btnImportarXml()->click();
        QCOMPARE(pai, &tela);
        // Accepted: two dialogs, the confirmation and then the summary. The summary counts 2 read,
        // 1 inserted, 0 duplicated and 1 with an error, followed by the failing file's name and
        // its reason.
        QCOMPARE(m_inst->Dialogos.size(), 2);
        const TDialogoVisto aviso = m_inst->Dialogos.last();
        QCOMPARE(aviso.Tipo, tmInformation);
        QCOMPARE(aviso.Titulo, u"AVISO !"_s);
        QVERIFY2(aviso.Mensagem.startsWith(u"XML(s) Lido(s): 2\r\nRegistro(s) inserido(s): 1\r\n"
                                           "Registro(s) duplicado(s): 0\r\nXML(s) com erro: 1\r\nplanilha.xml: "_s),
            qPrintable(aviso.Mensagem));
        // The wait screen is hidden again once the import ends.
        QVERIFY(!TfrmAguarde::Instancia()->isVisible());
        QCOMPARE(cds.RecordCount(), 1);
        QCOMPARE(cds.FieldByName(u"NOME"_s).AsString(), u"COMÉRCIO AÇÃO LTDA"_s);
        QCOMPARE(cds.FieldByName(u"CNPJ_CPF"_s).AsString(), u"12345678000195"_s);
        QCOMPARE(TInstalacaoTeste::doInteiro(u"SELECT COUNT(*) FROM TB_PESSOA WHERE ID_EMPRESA = 1"_s), 1);
        doCaptura(tela, u"clientes-importados-xml"_s);

        m_inst->Dialogos.clear();
        // Resposta is still Yes. The same good invoice is now counted as a duplicate, and the grid
        // keeps its single row.
        tela.btnImportarXml()->click();
        QVERIFY2(m_inst->Dialogos.last().Mensagem.startsWith(
                     u"XML(s) Lido(s): 2\r\nRegistro(s) inserido(s): 0\r\nRegistro(s) duplicado(s): 1\r\n"_s),
            qPrintable(m_inst->Dialogos.last().Mensagem));
        QCOMPARE(cds.RecordCount(), 1);
    }

private:
    // Dialogos collects the messages the screens show, and Resposta is the answer their
    // confirmations receive, as the cases read and set them.
    std::unique_ptr<TInstalacaoTeste> m_inst;
    std::unique_ptr<TBancosTeste> m_bancos;
    // The local look-up server; initTestCase starts it and init clears its request history.
    TFakeConsultas m_fake;
};

// QTEST_MAIN creates the QApplication the screens need and runs the slots in order.
QTEST_MAIN(TstClientes)
#include "tst_clientes.moc"
