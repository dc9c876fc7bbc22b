// A stored invoice becomes the engine's NF-e: invoices composed as the command line composes them, on
// embedded Firebird and PostgreSQL, are filled, generated, signed with a test A1, checked against the
// official schemas and the business rules, and their mapped values read back from the XML.
#include "../data/BancoTeste.h"

#include "ClientDataSet.h"
#include "DataModule.Dados.h"
#include "DataModule.Nfe.h"
#include "Dataset.Factory.h"
#include "Helper.Pastas.h"
#include "Nfe.Decimal.h"
#include "Quillon.Erro.h"
#include "Service.Emissor.h"
#include "Service.NfeComposicao.h"
#include "Teste.Certificados.h"
#include "Teste.Xml.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {
// EMISSOR must equal the ID_EMPRESA literal 1 written by TBancoDoCaso's TB_EMPRESA insert.
// Changing only the constant would point the fill at an issuer that does not exist.
constexpr qint64 EMISSOR = 1;
constexpr qint64 CLIENTE_SP = 1; // company, contributor, same state
constexpr qint64 CLIENTE_RJ = 2; // person, final consumer, another state
// Both keys are stored together in NFE_REFERENCIADA, padded with spaces and empty entries, and are
// expected back as exactly these two references in this order.
const QString CHAVE_A = u"35240111222333000181550010000000011000000010"_s;
const QString CHAVE_B = u"35240111222333000181550010000000021000000027"_s;

// The inner texts of every <aTag> (with or without attributes) of aXml, in order.
QStringList Blocos(const QString &aXml, const QString &aTag)
{
    QStringList r;
    // The tag must be followed by a space or ">", so Blocos(x, "det") does not match <detPag> and
    // Blocos(x, "ICMS") does not match <ICMS00>. Matching is non-greedy, and self-closing tags are
    // not found.
    const QRegularExpression re(
        u"<%1(?: [^>]*)?>(.*?)</%1>"_s.arg(aTag), QRegularExpression::DotMatchesEverythingOption);
    for (auto it = re.globalMatch(aXml); it.hasNext();)
        r << it.next().captured(1);
    return r;
}
QString Tag(const QString &aXml, const QString &aTag)
{
    const QStringList b = Blocos(aXml, aTag);
    // An absent tag gives a null QString, so nested calls such as Tag(Tag(xml, "comb"), ...) stay
    // harmless.
    return b.isEmpty() ? QString() : b.first();
}
TDecimal Dec(const QString &aXml, const QString &aTag)
{
    const QString t = Tag(aXml, aTag);
    // An absent tag gives a default TDecimal instead of failing, so a total can be compared with
    // items that leave the tag out.
    return t.isEmpty() ? TDecimal() : TDecimal::doDeTexto(t);
}
// Sum of aTag inside every aGrupo of every item.
TDecimal SomaItens(const QString &aXml, const QString &aGrupo, const QString &aTag)
{
    TDecimal s;
    // Summing per <det> keeps header groups out of the sum. With aGrupo "ICMS", each item's <ICMS>
    // wrapper is read, whatever inner group such as ICMS00 or ICMS10 it holds.
    for (const QString &det : Blocos(aXml, u"det"_s))
        for (const QString &g : Blocos(det, aGrupo))
            s += Dec(g, aTag);
    return s;
}

void doExec(const QString &aSql)
{
    // Every SQL in this test goes through the shared connection and discards any result.
    TFactoryDataset::New()->Connection(TFactoryConexao::ConexaoCompartilhada())->Sql(aSql)->ExecSQL();
}
QString doTexto(const QString &aSql)
{
    // Callers cast numbers to VARCHAR, so TDecimal parses the database's own text rather than a
    // driver-converted value.
    return TFactoryDataset::New()->Connection(TFactoryConexao::ConexaoCompartilhada())->Sql(aSql)->ToResultString();
}

// An empty result means no EQuillon was thrown. Other exception types pass through.
QString Erro(const std::function<void()> &aAcao)
{
    try {
        aAcao();
    } catch (const EQuillon &e) {
        return e.mensagem();
    }
    return QString();
}
} // namespace

// Each slot builds its own TBancoDoCaso on a fresh database. The data rows list Firebird and
// PostgreSQL, and the invoices are composed through doCriar. The certificate authority and the A1
// are made once for the whole run.
class TstPreenchimento : public QObject
{
    Q_OBJECT

    // A fresh database of the product with the issuer of the regime, two customers, a carrier and the
    // products of every case; dmDados and an NF-e data module on it.
    class TBancoDoCaso
    {
    public:
        // The steps run in order. The database comes first, then TdmDados on it, then the rows,
        // and only after that does doCarregaEmissores read the issuer that now exists. aCrt is the
        // only issuer value a case can vary. Customer 1 has a full delivery address and customer 2
        // has none. The carrier's IE is 'ISENTO'.
        TBancoDoCaso(TTipoBanco aTipo, TBancosTeste &aBancos, int aCrt, const QuillonTeste::TCertificadoTeste &aA1)
        {
            FConexao = aBancos.Nova(aTipo);
            FDados = std::make_unique<TdmDados>(FConexao);
            doExec(
                u"INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CNPJ, IE, CEP, ENDERECO, NUMERO, BAIRRO, CIDADE, "
                "DESC_CIDADE, UF, FONE, STATUS, SERIE, SERIE_INICIAL, WS_TIPO_AMBIENTE, CRT, ALIQUOTA_SN) VALUES (1, "
                "'EMISSOR UM LTDA', '11222333000181', '110042490114', '01310100', 'AV PAULISTA', '1000', 'BELA VISTA', "
                "3550308, 'SAO PAULO', 'SP', '1130000000', 'ATIVO', 1, 1, 'H', %1, 2.5)"_s.arg(aCrt));
            doExec(u"INSERT INTO TB_PESSOA (ID_PESSOA, ID_EMPRESA, NOME, TIPO_PESSOA, CONTRIBUINTE, CNPJ_CPF, IE_RG, "
                   "CEP, ENDERECO, NUMERO, BAIRRO, CIDADE, MUNICIPIO, UF, ATIVO, CONSUMIDOR_FINAL, CEP_ENTREGA, "
                   "ENDERECO_ENTREGA, NUMERO_ENTREGA, COMPLEMENTO_ENTREGA, BAIRRO_ENTREGA, CIDADE_ENTREGA, "
                   "MUNICIPIO_ENTREGA, UF_ENTREGA, IE_RG_ENTREGA) VALUES (1, 1, 'COMERCIO PAULISTA LTDA', 'J', 'S', "
                   "'44555666000181', '110.042.490.114', '13010000', 'RUA DAS FLORES', '10', 'CENTRO', 3509502, "
                   "'CAMPINAS', 'SP', 'S', 0, '13020000', 'RUA DO DEPOSITO', '200', 'GALPAO 3', 'JARDIM', 3509502, "
                   "'CAMPINAS', 'SP', '110042490114')"_s);
            doExec(u"INSERT INTO TB_PESSOA (ID_PESSOA, ID_EMPRESA, NOME, TIPO_PESSOA, CONTRIBUINTE, CNPJ_CPF, CEP, "
                   "ENDERECO, NUMERO, BAIRRO, CIDADE, MUNICIPIO, UF, ATIVO, CONSUMIDOR_FINAL) VALUES (2, 1, "
                   "'MARIA DA SILVA', 'F', 'N', '52998224725', '20040002', 'RUA DO OUVIDOR', '50', 'CENTRO', 3304557, "
                   "'RIO DE JANEIRO', 'RJ', 'S', 1)"_s);
            doExec(
                u"INSERT INTO TB_TRANSPORTADORA (ID_TRANSPORTADORA, RAZAO_SOCIAL, CNPJ_CPF, IE_RG, ENDERECO, CIDADE) "
                "VALUES (1, 'TRANSPORTES RAPIDOS LTDA', '11444777000161', 'ISENTO', 'RUA DA CARGA 5', 3304557)"_s);
            doExec(u"INSERT INTO TB_NATOPERACAO (ID_NATOPERACAO, DESCRICAO) VALUES (905, 'VENDA DE MERCADORIA')"_s);
            // Literals are spliced in verbatim: callers pass quoted text such as "'GASOLINA C
            // COMUM'", and the "NULL" defaults become SQL NULL. Each QString::arg fills the lowest
            // marker left and all of its occurrences. So .arg(cstPis, cstIpi) fills both %9 (the
            // PIS and COFINS CST) and %10.
            const QString produto = u"INSERT INTO TB_PRODUTO (ID_PRODUTO, ID_EMPRESA, CODIGO, GTIN, DESCRICAO, UND, "
                                    "NCM, ORIGEM, CST, ICMS_BASE, ICMS_ALIQUOTA, ICMSST_BASE, ICMSST_MVA, "
                                    "ICMSST_ALIQUOTA, ID_CSTPIS, PIS_ALIQUOTA, ID_CSTCOFINS, COFINS_ALIQUOTA, "
                                    "ID_CSTIPI, IPI_BASE, IPI_ALIQUOTA, IPI_ENQUADRAMENTO, ALIQUOTA_ADREM_ICMS_RET, "
                                    "ANP, DESCRICAO_ANP, VENDA_CFOP_DENTRO, VENDA_CFOP_FORA, DEVOL_CFOP_DENTRO, "
                                    "DEVOL_CFOP_FORA) VALUES (%1, 1, '%2', '%3', '%4', 'UN', '%5', 0, '%6', 100, %7, "
                                    "%8, 40, 18, '%9', 1.65, '%9', 7.6, '%10', 100, %11, '999', %12, %13, %14, "
                                    "%15, %16, 5202, 6202)"_s;
            const auto ins
                = [&](int id, const QString &cod, const QString &gtin, const QString &cst, double icms, int baseSt,
                      const QString &cstPis, const QString &cstIpi, double ipi, const QString &ncm = u"73181500"_s,
                      const QString &adRem = u"NULL"_s, const QString &anp = u"NULL"_s,
                      const QString &descAnp = u"NULL"_s, int cfopDentro = 5102, int cfopFora = 6102) {
                      doExec(produto.arg(id)
                                 .arg(cod, gtin, u"PRODUTO "_s + cod, ncm, cst)
                                 .arg(icms)
                                 .arg(baseSt)
                                 .arg(cstPis, cstIpi)
                                 .arg(ipi)
                                 .arg(adRem, anp, descAnp)
                                 .arg(cfopDentro)
                                 .arg(cfopFora));
                  };
            // Product 1 has the valid GTIN that doMapeamento later overwrites. Products 3 and 6
            // have no GTIN, and 4 and 6 bring their own CFOPs. The codes are the "produto" values
            // of the regime rows.
            ins(1, u"N00"_s, u"7891234567895"_s, u"00"_s, 18, 0, u"01"_s, u"53"_s, 0);
            ins(2, u"SN102"_s, u"7891234567895"_s, u"102"_s, 0, 0, u"49"_s, u"53"_s, 0);
            ins(3, u"SN900"_s, u""_s, u"900"_s, 18, 0, u"49"_s, u"53"_s, 0);
            ins(4, u"ST10"_s, u"7891234567890"_s, u"10"_s, 18, 100, u"01"_s, u"53"_s, 0, u"73181500"_s, u"NULL"_s,
                u"NULL"_s, u"NULL"_s, 5401, 6401);
            ins(5, u"IPI50"_s, u"789123456789"_s, u"00"_s, 18, 0, u"01"_s, u"50"_s, 10);
            ins(6, u"MONO61"_s, u""_s, u"61"_s, 0, 0, u"04"_s, u"53"_s, 0, u"27101259"_s, u"1.4139"_s, u"'320102001'"_s,
                u"'GASOLINA C COMUM'"_s, 5656, 6656);
            dmDados->doCarregaEmissores();
            dmDados->fIdEmpresaEmissora = EMISSOR;
            NFe = std::make_unique<TdmNFe>();
            // Every status text is recorded, and closing the message is recorded as "<fechada>".
            // doRegimes compares the whole sequence, and erros checks that the message closes
            // after a failure.
            NFe->OnMensagemStatus = [this](const QString &, const QString &aTexto) { Mensagens << aTexto; };
            NFe->OnFecharMensagem = [this] { Mensagens << u"<fechada>"_s; };
            NFe->FiscalNFe.Configuracoes.UF = u"SP"_s;
            NFe->FiscalNFe.Certificados.DadosPFX(aA1.pfx).Senha(aA1.senha);
        }
        // Members would otherwise be destroyed in reverse declaration order, with FDados before
        // NFe. The explicit resets release the NF-e module first, then the data module, and both
        // before FConexao.
        ~TBancoDoCaso()
        {
            NFe.reset();
            FDados.reset();
        }

        // Loads the issuer and the invoice and fills the document.
        void doPreencher(int aNumero, qint64 aCliente)
        {
            TServiceEmissor::doCarregaEmissor(EMISSOR, NFe->cdsEmissor);
            NFe->doCarregaDadosPreenchimentoNFe(aNumero, 1, u"H"_s, aCliente);
            NFe->doPreencherDadosNFe();
        }
        // Generates and signs the filled document and checks it against the schemas; returns the XML.
        QString doAssinar()
        {
            TWebServicesNFe &ws = NFe->FiscalNFe;
            // Only the infNFe element is signed. Validar then checks the signed document, and the
            // first note's signed XML is returned.
            ws.NotasFiscais.Assinar(
                [&ws](const QString &aXml, const TNFe &) { return ws.Assinador(aXml, u"infNFe"_s); });
            ws.NotasFiscais.Validar();
            return ws.NotasFiscais.Items(0).XMLAssinado;
        }
        QString doGerar()
        {
            // The note is generated but not signed, which is enough to read tags that do not
            // depend on the signature.
            NFe->FiscalNFe.NotasFiscais.GerarNFe();
            return NFe->FiscalNFe.NotasFiscais.Items(0).XMLOriginal;
        }

        std::unique_ptr<TdmNFe> NFe;
        QStringList Mensagens;

    private:
        // The connection is held here so the case's database lives as long as the case.
        iConexaoPtr FConexao;
        std::unique_ptr<TdmDados> FDados;
    };

    // The invoice is built as JSON and passed to TServiceNfeComposicao. ID_NATOPERACAO is always
    // forced to 905, and other header keys are defaulted only when absent. Any customer id other
    // than CLIENTE_SP selects the RJ person.
    static int doCriar(qint64 aCliente, const QString &aProduto, int aItens, const QJsonObject &aCabecalho = {},
        const QJsonObject &aItem = {})
    {
        QJsonObject cab = aCabecalho;
        cab.insert(u"ID_NATOPERACAO"_s, 905);
        if (!cab.contains(u"INFO_COMPLEMENTAR"_s))
            cab.insert(u"INFO_COMPLEMENTAR"_s, u"PEDIDO 77 - ENTREGA NO PERIODO DA MANHA"_s);
        if (!cab.contains(u"MEIO_PAGAMENTO"_s))
            cab.insert(u"MEIO_PAGAMENTO"_s, u"01"_s);
        QJsonArray itens;
        for (int i = 0; i < aItens; ++i) {
            QJsonObject item = aItem;
            item.insert(u"produto"_s, aProduto);
            if (!item.contains(u"QUANTIDADE"_s))
                item.insert(u"QUANTIDADE"_s, 1 + i % 4 + (i % 3) * 0.125);
            if (!item.contains(u"VL_UNITARIO"_s))
                item.insert(u"VL_UNITARIO"_s, 3.35 + i * 0.17);
            if (!item.contains(u"VL_DESCONTO"_s) && i % 5 == 1)
                item.insert(u"VL_DESCONTO"_s, 0.05);
            itens.append(item);
        }
        QJsonObject nota;
        nota.insert(u"cliente"_s, aCliente == CLIENTE_SP ? u"44555666000181"_s : u"52998224725"_s);
        nota.insert(u"cabecalho"_s, cab);
        nota.insert(u"itens"_s, itens);
        const int numero = TServiceNfeComposicao::doCriar(nota).Numero;
        // A wall-clock time two hours back, written as text so that every driver stores it as it reads.
        const QString quando = QDateTime::currentDateTime().addSecs(-7200).toString(u"yyyy-MM-dd hh:mm:ss"_s);
        // The invoice is found by NUMERO alone, with emission and exit set to the same time.
        doExec(u"UPDATE TB_NFE SET DT_EMISSAO = '%1', DTHR_SAIDA = '%1' WHERE NUMERO = %2"_s.arg(quando).arg(numero));
        return numero;
    }

    // These data rows serve mapeamento and erros. The type travels as int and is turned back with
    // TTipoBanco(tipo).
    static void doProdutos()
    {
        QTest::addColumn<int>("tipo");
        QTest::newRow("firebird") << int(tbFirebird);
        QTest::newRow("postgresql") << int(tbPostgreSQL);
    }

    // Members are destroyed in reverse declaration order. The databases therefore go before the
    // installation folder, and the authority before its folder m_pastaCa.
    QTemporaryDir m_instalacao;
    std::unique_ptr<TBancosTeste> m_bancos;
    QTemporaryDir m_pastaCa;
    std::unique_ptr<QuillonTeste::TAutoridadeTeste> m_ca;
    QuillonTeste::TCertificadoTeste m_a1;

private Q_SLOTS:
    void initTestCase()
    {
        // The installation folder is pointed at the temporary dir before the database set is
        // built.
        THelperPastas::doDefinePastaInstalacao(m_instalacao.path());
        m_bancos = std::make_unique<TBancosTeste>();
        m_ca = std::make_unique<QuillonTeste::TAutoridadeTeste>(m_pastaCa.path());
        // This one A1 signs the documents of every case.
        m_a1 = m_ca->doEmitirA1();
    }
    void cleanupTestCase() { m_bancos.reset(); }

    // A 30-item invoice of each regime passes the schemas signed and the business rules, and the
    // totals written equal the items' sums to the cent.
    void regimes_data()
    {
        QTest::addColumn<int>("tipo");
        QTest::addColumn<int>("crt");
        QTest::addColumn<qint64>("cliente");
        QTest::addColumn<QString>("produto");
        QTest::addColumn<QString>("grupo");
        QTest::addColumn<bool>("difal");
        struct TLinha
        {
            const char *nome;
            int crt;
            qint64 cliente;
            QString produto;
            QString grupo;
            bool difal;
        };
        const TLinha linhas[] = {
            { "normal", 3, CLIENTE_SP, u"N00"_s, u"ICMS00"_s, false },
            { "simples 102", 1, CLIENTE_SP, u"SN102"_s, u"ICMSSN102"_s, false },
            { "csosn 900", 1, CLIENTE_SP, u"SN900"_s, u"ICMSSN900"_s, false },
            { "st", 3, CLIENTE_SP, u"ST10"_s, u"ICMS10"_s, false },
            { "ipi", 3, CLIENTE_SP, u"IPI50"_s, u"ICMS00"_s, false },
            { "difal", 3, CLIENTE_RJ, u"N00"_s, u"ICMS00"_s, true },
        };
        for (const auto &[banco, tipo] : { std::pair { "firebird", tbFirebird }, { "postgresql", tbPostgreSQL } })
            for (const TLinha &l : linhas)
                QTest::addRow("%s %s", banco, l.nome)
                    << int(tipo) << l.crt << l.cliente << l.produto << l.grupo << l.difal;
    }
    void regimes()
    {
        // Catching here turns an engine error into a failure that shows its message, rather than
        // letting it escape the slot.
        try {
            doRegimes();
        } catch (const EQuillon &e) {
            QFAIL(qPrintable(e.mensagem()));
        }
    }

    // Each mapped value of the header, parties, items, payment and references, read from the document.
    void mapeamento_data() { doProdutos(); }
    void mapeamento()
    {
        try {
            doMapeamento();
        } catch (const EQuillon &e) {
            QFAIL(qPrintable(e.mensagem()));
        }
    }

    // The load and filling errors, each with its step's prefix and the Part's words.
    void erros_data() { doProdutos(); }
    // The steps share one database, and each undoes the previous fault so that only the new one
    // fires. The first load asks for invoice 7 before any invoice exists. Messages show numbers
    // padded to five digits, for example 7 as "00007".
    void erros()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, 3, m_a1);
        TdmNFe &n = *banco.NFe;
        QCOMPARE(Erro([&] { n.doCarregaDadosPreenchimentoNFe(7, 1, u"H"_s, CLIENTE_SP); }),
            u"[CARREGAR DADOS DA NF-E]\r\nDADOS DA NF-E 00007 NÃO ENCONTRADOS !"_s);
        const int numero = doCriar(CLIENTE_SP, u"N00"_s, 1);
        QCOMPARE(Erro([&] { n.doCarregaDadosPreenchimentoNFe(numero, 1, u"H"_s, 99); }),
            u"[CARREGAR DADOS DA NF-E]\r\nDADOS DO CLIENTE CÓD.: 99 NÃO ENCONTRADOS !"_s);
        doExec(u"DELETE FROM TB_NFE_ITEM WHERE NUMERO = %1"_s.arg(numero));
        QCOMPARE(Erro([&] { n.doCarregaDadosPreenchimentoNFe(numero, 1, u"H"_s, CLIENTE_SP); }),
            u"[CARREGAR DADOS DA NF-E]\r\nITENS DA NF-E 0000%1 NÃO ENCONTRADOS !"_s.arg(numero));

        const int outra = doCriar(CLIENTE_SP, u"N00"_s, 1);
        doExec(u"UPDATE TB_NFE SET TIPOFRETE = 7 WHERE NUMERO = %1"_s.arg(outra));
        // The messages are cleared so that last() shows what the failed fill left behind: the
        // closing of the status message.
        banco.Mensagens.clear();
        QCOMPARE(Erro([&] { banco.doPreencher(outra, CLIENTE_SP); }),
            u"[TRANSPORTADORA NF-E]\r\nTipo de Frete \"7\" desconhecido."_s);
        QCOMPARE(banco.Mensagens.last(), u"<fechada>"_s);
        // TIPOFRETE 9 puts the freight back to a value the fill accepts, so the IPI CST is the
        // next thing to fail.
        doExec(u"UPDATE TB_NFE SET TIPOFRETE = 9 WHERE NUMERO = %1"_s.arg(outra));
        doExec(u"UPDATE TB_NFE_ITEM SET IPI_CST = '07' WHERE NUMERO = %1"_s.arg(outra));
        QCOMPARE(Erro([&] { banco.doPreencher(outra, CLIENTE_SP); }),
            u"[PREENCHIMENO ITEM NF-E]\r\nSituação tributária do IPI \"07\" desconhecida."_s);
        doExec(u"UPDATE TB_NFE_ITEM SET IPI_CST = '53' WHERE NUMERO = %1"_s.arg(outra));
        doExec(u"UPDATE TB_NFE SET FINALIDADE = 2, NFE_REFERENCIADA = NULL WHERE NUMERO = %1"_s.arg(outra));
        QCOMPARE(Erro([&] { banco.doPreencher(outra, CLIENTE_SP); }),
            u"[REFERENCIAR NF-E]\r\nNF-e Complementar ou Devolução é necessário informar Chave de Acesso da NF-e "
            "de Origem"_s);
        // Customer 1 loses its delivery CEP, and the invoice now asks to use the delivery address.
        doExec(u"UPDATE TB_NFE SET FINALIDADE = 1, USAR_ENDERECO_ENTREGA = 1 WHERE NUMERO = %1"_s.arg(outra));
        doExec(u"UPDATE TB_PESSOA SET CEP_ENTREGA = NULL WHERE ID_PESSOA = 1"_s);
        QCOMPARE(Erro([&] { banco.doPreencher(outra, CLIENTE_SP); }),
            u"[PREENCHIMENTO DESTINATÁRIO NF-E]\r\nEndereço de Entrega está incompleto, verifique:\r\n- CEP, Rua, "
            "Número, Bairro, Cidade, UF e Código do IBGE"_s);
    }

private:
    // The single item is 3 × 30.00, so vProd is 90. With 12 taxable units per unit, qTrib is 36
    // and vUnTrib is 90 / 36 = 2.5. The steps that follow change one stored value at a time and
    // fill again. Each step keeps what earlier steps left, for example the last GTIN and presence.
    void doMapeamento()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, 3, m_a1);
        TdmNFe &n = *banco.NFe;
        // 3 × 30.00 with 12 taxable units each; a product with a valid EAN-13, one with a wrong check
        // digit, one with 12 digits.
        const int numero = doCriar(CLIENTE_SP, u"N00"_s, 1, QJsonObject { { u"PEDIDO"_s, u"PC-9"_s } },
            QJsonObject { { u"QUANTIDADE"_s, 3 }, { u"VL_UNITARIO"_s, 30 }, { u"QUANTIDADE_TRIBUTAVEL"_s, 12 } });
        // The padded references ' A , , B,' must come out as exactly two keys. The carrier stores
        // only a city code, the same one the RJ customer has, and RJ is expected as its UF.
        doExec(u"UPDATE TB_NFE SET TIPOFRETE = 0, ID_TRANSPORTADORA = 1, VOL_ESPECIE = 'CAIXA', VOL_QUANTIDADE = 2, "
               "VOL_PESOBRUTO = 12.345, USAR_ENDERECO_ENTREGA = 1, TIPO_ATENDIMENTO = 1, "
               "NFE_REFERENCIADA = ' %1 , , %2,' WHERE NUMERO = %3"_s.arg(CHAVE_A, CHAVE_B)
                   .arg(numero));
        banco.doPreencher(numero, CLIENTE_SP);
        const TNFe &nfe = n.NotaF().NFe;
        QCOMPARE(nfe.ide.natOp, u"VENDA DE MERCADORIA"_s);
        QCOMPARE(nfe.ide.nNF, numero);
        QCOMPARE(nfe.ide.tpAmb, 2);
        QCOMPARE(nfe.ide.cUF, 35);
        QCOMPARE(nfe.ide.cMunFG, 3550308);
        QCOMPARE(nfe.ide.verProc, u"1.0.0.0"_s);
        QCOMPARE(nfe.ide.indIntermed, -1);
        QCOMPARE(nfe.ide.NFref.size(), 2);
        QCOMPARE(nfe.ide.NFref.at(0).refNFe, CHAVE_A);
        QCOMPARE(nfe.ide.NFref.at(1).refNFe, CHAVE_B);
        QCOMPARE(nfe.dest.indIEDest, 1);
        QCOMPARE(nfe.dest.IE, u"110042490114"_s);
        QCOMPARE(nfe.entrega.xLgr, u"RUA DO DEPOSITO"_s);
        QCOMPARE(nfe.entrega.CEP, 13020000);
        QCOMPARE(nfe.entrega.CNPJCPF, u"44555666000181"_s);
        QCOMPARE(nfe.transp.modFrete, 0);
        QCOMPARE(nfe.transp.transporta.xNome, u"TRANSPORTES RAPIDOS LTDA"_s);
        QCOMPARE(nfe.transp.transporta.UF, u"RJ"_s);
        // The carrier's 'ISENTO' becomes an empty IE, and the signed XML then has no <IE> inside
        // <transporta>.
        QCOMPARE(nfe.transp.transporta.IE, QString());
        QCOMPARE(nfe.transp.vol.size(), 1);
        QCOMPARE(nfe.transp.vol.first().pesoB, 12.345);
        const TProd &p = nfe.det.first().prod;
        QCOMPARE(p.cEAN, u"7891234567895"_s);
        QCOMPARE(p.cEANTrib, u"7891234567895"_s);
        QCOMPARE(p.vProd, 90.0);
        QCOMPARE(p.qTrib, 36.0);
        QCOMPARE(p.vUnTrib, 2.5);
        QCOMPARE(p.xPed, u"PC-9"_s);
        // The customer is not a final consumer, so no approximate taxes are filled.
        QCOMPARE(nfe.det.first().imposto.vTotTrib, 0.0);
        QCOMPARE(nfe.pag.detPag.first().tPag, u"01"_s);
        const QString xml = banco.doAssinar();
        QVERIFY(!xml.contains(u"<indIntermed>"_s));
        QCOMPARE(Blocos(xml, u"refNFe"_s), QStringList({ CHAVE_A, CHAVE_B }));
        QVERIFY(Tag(xml, u"transporta"_s).contains(u"<xNome>TRANSPORTES RAPIDOS LTDA</xNome>"_s));
        QVERIFY(!Tag(xml, u"transporta"_s).contains(u"<IE>"_s));

        // A carrier IE with digits goes out whatever its length.
        doExec(u"UPDATE TB_TRANSPORTADORA SET IE_RG = '12.345.678' WHERE ID_TRANSPORTADORA = 1"_s);
        banco.doPreencher(numero, CLIENTE_SP);
        QCOMPARE(n.NotaF().NFe.transp.transporta.IE, u"12345678"_s);

        // GTIN: a wrong check digit and twelve digits are sent as "SEM GTIN".
        for (const QString &gtin : { u"7891234567890"_s, u"789123456789"_s }) {
            // The GTIN is changed on TB_PRODUTO, not on the item, so the fill reads the product at
            // fill time.
            doExec(u"UPDATE TB_PRODUTO SET GTIN = '%1' WHERE ID_PRODUTO = 1"_s.arg(gtin));
            banco.doPreencher(numero, CLIENTE_SP);
            QCOMPARE(n.NotaF().NFe.det.first().prod.cEAN, u"SEM GTIN"_s);
            QCOMPARE(n.NotaF().NFe.det.first().prod.cEANTrib, u"SEM GTIN"_s);
        }

        // The intermediary indicator only for presence 2, 3, 4 and 9, where it says "none".
        const QList<std::pair<int, int>> presencas
            = { { 0, -1 }, { 1, -1 }, { 2, 0 }, { 3, 0 }, { 4, 0 }, { 5, -1 }, { 9, 0 } };
        // With 0, 1 and 5 the indicator is -1 and the tag is left out, as the signed XML above
        // showed for presence 1.
        for (const auto &[presenca, intermed] : presencas) {
            doExec(u"UPDATE TB_NFE SET TIPO_ATENDIMENTO = %1 WHERE NUMERO = %2"_s.arg(presenca).arg(numero));
            banco.doPreencher(numero, CLIENTE_SP);
            QCOMPARE(n.NotaF().NFe.ide.indIntermed, intermed);
        }
        // The loop leaves TIPO_ATENDIMENTO at 9, so the generated XML carries indIntermed 0.
        QCOMPARE(Tag(banco.doGerar(), u"indIntermed"_s), u"0"_s);

        // Payment means.
        struct TPagamento
        {
            QString meio;
            int tpIntegra;
            bool comValor;
            QString xPag;
        };
        // Means "03" must carry integration type 2. Means "90" must carry no value, and "99" must
        // add the fixed description.
        for (const TPagamento &pg :
            { TPagamento { u"03"_s, 2, true, QString() }, TPagamento { u"90"_s, 0, false, QString() },
                TPagamento { u"99"_s, 0, true, u"Outra Forma de Pagamento"_s } }) {
            doExec(u"UPDATE TB_NFE SET MEIO_PAGAMENTO = '%1' WHERE NUMERO = %2"_s.arg(pg.meio).arg(numero));
            banco.doPreencher(numero, CLIENTE_SP);
            const TDetPag &d = n.NotaF().NFe.pag.detPag.first();
            QCOMPARE(d.tPag, pg.meio);
            QCOMPARE(d.tpIntegra, pg.tpIntegra);
            QCOMPARE(d.vPag > 0, pg.comValor);
            QCOMPARE(d.xPag, pg.xPag);
        }

        // Final consumer: approximate taxes per item and in the total, except on a return.
        doExec(u"UPDATE TB_NFE_ITEM SET VAPROXI_IMPOSTO = 12.34, IPI_VDEVOLUCAO = 1.5, DEVOLUCAO_PORCENTAGEM = 100 "
               "WHERE NUMERO = %1"_s.arg(numero));
        doExec(u"UPDATE TB_NFE SET CLIENTE_CONSUMIDOR_FINAL = 1, VL_APROXI_IMPOSTO = 12.34, MEIO_PAGAMENTO = '01' "
               "WHERE NUMERO = %1"_s.arg(numero));
        banco.doPreencher(numero, CLIENTE_SP);
        QCOMPARE(n.NotaF().NFe.det.first().imposto.vTotTrib, 12.34);
        QCOMPARE(n.NotaF().NFe.total.ICMSTot.vTotTrib, 12.34);
        QCOMPARE(n.NotaF().NFe.det.first().impostoDevol.pDevol, 0.0);
        // FINALIDADE 4 drops the approximate taxes and brings in the item's return share and
        // returned IPI.
        doExec(u"UPDATE TB_NFE SET FINALIDADE = 4 WHERE NUMERO = %1"_s.arg(numero));
        banco.doPreencher(numero, CLIENTE_SP);
        QCOMPARE(n.NotaF().NFe.det.first().imposto.vTotTrib, 0.0);
        QCOMPARE(n.NotaF().NFe.total.ICMSTot.vTotTrib, 0.0);
        QCOMPARE(n.NotaF().NFe.det.first().impostoDevol.pDevol, 100.0);
        QCOMPARE(n.NotaF().NFe.det.first().impostoDevol.vIPIDevol, 1.5);

        // Simples Nacional 102: header sums do not reach the totals.
        doExec(u"UPDATE TB_EMPRESA SET CRT = 1"_s);
        doExec(u"UPDATE TB_NFE SET FINALIDADE = 1 WHERE NUMERO = %1"_s.arg(numero));
        doExec(u"UPDATE TB_NFE_ITEM SET CST = '102' WHERE NUMERO = %1"_s.arg(numero));
        banco.doPreencher(numero, CLIENTE_SP);
        QCOMPARE(n.NotaF().NFe.total.ICMSTot.vICMS, 0.0);
        QCOMPARE(n.NotaF().NFe.det.first().imposto.ICMS.CSOSN, u"102"_s);
        doExec(u"UPDATE TB_NFE_ITEM SET CST = '900' WHERE NUMERO = %1"_s.arg(numero));
        banco.doPreencher(numero, CLIENTE_SP);
        QVERIFY(n.NotaF().NFe.total.ICMSTot.vICMS > 0);
        QCOMPARE(n.NotaF().NFe.det.first().imposto.ICMS.modBCST, 4);
    }

    void doRegimes()
    {
        QFETCH(int, tipo);
        QFETCH(int, crt);
        QFETCH(qint64, cliente);
        QFETCH(QString, produto);
        QFETCH(QString, grupo);
        QFETCH(bool, difal);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, crt, m_a1);
        // Thirty items vary quantity, price and discount, so the totals depend on rounding over
        // many lines.
        const int numero = doCriar(cliente, produto, 30);
        if (difal) {
            // The interstate share as the item screen's Difal button leaves it on every item.
            doExec(u"UPDATE TB_NFE_ITEM SET V_BC_UF_DEST = VL_TOTAL, P_ICMS_UF_DEST = 20, P_ICMS_INTER = 12, "
                   "P_ICMS_INTER_PART = 100, V_ICMS_UF_DEST = CAST(VL_TOTAL * 0.08 AS NUMERIC(15,2)), "
                   "V_ICMS_UF_REMET = 0 WHERE NUMERO = %1"_s.arg(numero));
            doExec(u"UPDATE TB_NFE SET V_ICMS_UF_DEST = (SELECT SUM(V_ICMS_UF_DEST) FROM "
                   "TB_NFE_ITEM WHERE NUMERO = %1), V_ICMS_UF_REMET = 0 WHERE NUMERO = %1"_s.arg(numero));
        }
        banco.doPreencher(numero, cliente);
        const QString xml = banco.doAssinar();
        // The business rules run after the schema check and must not throw.
        banco.NFe->doValidarRegraNegocio();

        QCOMPARE(Blocos(xml, u"det"_s).size(), 30);
        QCOMPARE(Blocos(xml, grupo).size(), 30);
        const QString tot = Tag(xml, u"ICMSTot"_s);
        // Each total written must equal the sum of its items' tags. vST is compared with the
        // items' vICMSST.
        QCOMPARE(Dec(tot, u"vProd"_s), SomaItens(xml, u"prod"_s, u"vProd"_s));
        QCOMPARE(Dec(tot, u"vDesc"_s), SomaItens(xml, u"prod"_s, u"vDesc"_s));
        QCOMPARE(Dec(tot, u"vBC"_s), SomaItens(xml, u"ICMS"_s, u"vBC"_s));
        QCOMPARE(Dec(tot, u"vICMS"_s), SomaItens(xml, u"ICMS"_s, u"vICMS"_s));
        QCOMPARE(Dec(tot, u"vBCST"_s), SomaItens(xml, u"ICMS"_s, u"vBCST"_s));
        QCOMPARE(Dec(tot, u"vST"_s), SomaItens(xml, u"ICMS"_s, u"vICMSST"_s));
        QCOMPARE(Dec(tot, u"vIPI"_s), SomaItens(xml, u"IPI"_s, u"vIPI"_s));
        QCOMPARE(Dec(tot, u"vPIS"_s), SomaItens(xml, u"PIS"_s, u"vPIS"_s));
        QCOMPARE(Dec(tot, u"vCOFINS"_s), SomaItens(xml, u"COFINS"_s, u"vCOFINS"_s));
        QCOMPARE(Dec(tot, u"vICMSUFDest"_s), SomaItens(xml, u"ICMSUFDest"_s, u"vICMSUFDest"_s));
        QCOMPARE(Dec(tot, u"vICMSMonoRet"_s), SomaItens(xml, u"ICMS"_s, u"vICMSMonoRet"_s));
        // vNF is checked against the stored VL_TOTAL_NF read as text, so both sides go through the
        // same TDecimal parsing.
        QCOMPARE(Dec(tot, u"vNF"_s),
            TDecimal::doDeTexto(
                doTexto(u"SELECT CAST(VL_TOTAL_NF AS VARCHAR(30)) FROM TB_NFE WHERE NUMERO = %1"_s.arg(numero))));
        QVERIFY(Dec(tot, u"vNF"_s).IsPositivo());
        // What each regime must carry, so that the sums above compare something.
        if (grupo == u"ICMS00"_s)
            QVERIFY(Dec(tot, u"vICMS"_s).IsPositivo());
        if (grupo == u"ICMSSN102"_s)
            QVERIFY(Dec(tot, u"vICMS"_s).IsZero() && Dec(tot, u"vPIS"_s).IsZero());
        if (grupo == u"ICMSSN900"_s)
            QVERIFY(Dec(tot, u"vICMS"_s).IsPositivo());
        if (grupo == u"ICMS10"_s)
            QVERIFY(Dec(tot, u"vST"_s).IsPositivo());
        if (produto == u"IPI50"_s)
            QVERIFY(Dec(tot, u"vIPI"_s).IsPositivo());
        if (difal) {
            QVERIFY(Dec(tot, u"vICMSUFDest"_s).IsPositivo());
            QCOMPARE(Tag(xml, u"idDest"_s), u"2"_s);
            QCOMPARE(Tag(xml, u"indFinal"_s), u"1"_s);
            QVERIFY(Tag(xml, u"infCpl"_s).contains(u"||ICMS Interestadual UF Destino: R$"_s));
        }
        if (grupo == u"ICMS61"_s) {
            QVERIFY(Dec(tot, u"vICMSMonoRet"_s).IsPositivo());
            QCOMPARE(Dec(tot, u"qBCMonoRet"_s), SomaItens(xml, u"ICMS"_s, u"qBCMonoRet"_s).doArredonda(2));
            QCOMPARE(Tag(Tag(xml, u"comb"_s), u"UFCons"_s), u"SP"_s);
        }
        // The fill reports its steps in this fixed order and then closes the message. The list is
        // never cleared, so nothing before the fill may add to it.
        QCOMPARE(banco.Mensagens,
            QStringList({ u"Preenchendo Cabeçalho ..."_s, u"Preenchendo Dados do Emitente ..."_s,
                u"Preenchendo Dados do Destinatário ..."_s, u"Preenchendo Transportadora ..."_s,
                u"Preenchendo Volumes da Nota ..."_s, u"Preenchendo NF-e Referenciada ..."_s,
                u"Preenchendo Itens da Nota ..."_s, u"Preenchendo Formas de Pagamento ..."_s,
                u"Preenchendo Totalizadores ..."_s, u"Preenchendo Rodapé ..."_s, u"<fechada>"_s }));
    }
};

QTEST_MAIN(TstPreenchimento)
#include "tst_preenchimento.moc"
