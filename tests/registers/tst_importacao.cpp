// Customers and products taken from NF-e files, on a fresh database of each product (embedded
// Firebird, the PostgreSQL server). The files are hostile input: each one either imports whole or
// leaves nothing behind and is reported on a line of its own, and the next file is still read.
#include "InstalacaoTeste.h"

#include "../data/BancoTeste.h"

#include "NFe.Schemas.h"
#include "Quillon.Erro.h"
#include "Service.ImportacaoXml.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

using namespace Qt::Literals::StringLiterals;

namespace {

// One invoice item for doItem. Its defaults of 12 commercial and 3 taxable units are what
// produtosColunas reads back as 4 taxable units per unit sold. Setting ibscbs adds the IBS/CBS tax
// group to the item.
struct TItemTeste
{
    QString codigo;
    QString descricao;
    QString gtin = u"SEM GTIN"_s;
    QString qCom = u"12.0000"_s;
    QString qTrib = u"3.0000"_s;
    bool ibscbs = false;
};

// The invoice that doNota writes. The defaults (regime 3, purpose 1, in-state destination, final
// consumer) are the "normal-interna" row of produtosCfopECst, which expects CFOP 5102 in
// VENDA_CFOP_DENTRO and CST 00.
struct TNotaTeste
{
    QList<TItemTeste> itens;
    int crt = 3;
    int finNFe = 1;
    int idDest = 1;
    int indFinal = 1;
    QString encoding = u"UTF-8"_s;
    QString antesDaRaiz; // between the declaration and the root
    // A 14-digit CNPJ by default. The clientes test swaps in an 11-digit CPF and expects
    // TIPO_PESSOA 'F' for it instead of 'J'.
    QString destDocumento = u"12345678000195"_s;
    QString destNome = u"Comércio Ação Ltda"_s;
    QString destIE = u"110042490114"_s;
    // When set, doNota adds an <entrega> group, which clientes expects in the CEP_ENTREGA,
    // ENDERECO_ENTREGA and CIDADE_ENTREGA columns.
    bool entrega = false;
};

// Builds one <det> with fixed prices and taxes. The figures agree with each other: vProd 306.00 =
// 12 × 25.50, vUnTrib 102.00 = 306.00 / 3, and vICMS 55.08 = 18% of 306.00. Only the numbered
// placeholders vary with the item.
QString doItem(int aNumero, const TItemTeste &aItem)
{
    QString ibscbs;
    // Left empty when the flag is off, so %7 adds nothing to the <imposto> group.
    if (aItem.ibscbs)
        ibscbs = u"<IBSCBS><CST>000</CST><cClassTrib>000001</cClassTrib><gIBSCBS><vBC>100.00</vBC>"
                 "<gIBSUF><pIBSUF>0.1000</pIBSUF><vIBSUF>0.10</vIBSUF></gIBSUF><vIBS>0.10</vIBS>"
                 "<gCBS><pCBS>0.9000</pCBS><vCBS>0.90</vCBS></gCBS></gIBSCBS></IBSCBS>"_s;
    // The multi-argument arg fills %1 to %7 in a single pass, in order: item number, code, GTIN,
    // description, both quantities and the optional IBS/CBS group.
    return uR"(<det nItem="%1"><prod><cProd>%2</cProd><cEAN>%3</cEAN><xProd>%4</xProd><NCM>21069090</NCM>)"
           uR"(<CEST>1700100</CEST><CFOP>5102</CFOP><uCom>cx</uCom><qCom>%5</qCom><vUnCom>25.5000</vUnCom>)"
           uR"(<vProd>306.00</vProd><cEANTrib>SEM GTIN</cEANTrib><uTrib>un</uTrib><qTrib>%6</qTrib>)"
           uR"(<vUnTrib>102.0000</vUnTrib><indTot>1</indTot></prod><imposto><vTotTrib>10.00</vTotTrib>)"
           uR"(<ICMS><ICMS00><orig>2</orig><CST>00</CST><modBC>3</modBC><vBC>306.00</vBC><pICMS>18.0000</pICMS>)"
           uR"(<vICMS>55.08</vICMS></ICMS00></ICMS><IPI><cEnq>999</cEnq><IPITrib><CST>50</CST><vBC>306.00</vBC>)"
           uR"(<pIPI>5.0000</pIPI><vIPI>15.30</vIPI></IPITrib></IPI><PIS><PISAliq><CST>01</CST><vBC>306.00</vBC>)"
           uR"(<pPIS>1.6500</pPIS><vPIS>5.05</vPIS></PISAliq></PIS><COFINS><COFINSAliq><CST>01</CST>)"
           uR"(<vBC>306.00</vBC><pCOFINS>7.6000</pCOFINS><vCOFINS>23.26</vCOFINS></COFINSAliq></COFINS>%7)"
           uR"(</imposto><infAdProd>lote 7</infAdProd></det>)"_s.arg(
               QString::number(aNumero), aItem.codigo, aItem.gtin, aItem.descricao, aItem.qCom, aItem.qTrib, ibscbs);
}

// A supplier's authorised invoice as it arrives: nfeProc around the NFe, the fields the import reads.
QByteArray doNota(const TNotaTeste &aNota)
{
    // Items are numbered from 1 in the nItem attribute, in the order of the list.
    QString itens;
    for (int i = 0; i < aNota.itens.size(); ++i)
        itens += doItem(i + 1, aNota.itens.at(i));
    // The delivery CEP has only seven digits. The clientes test expects it stored as "01001000",
    // padded to eight.
    const QString entrega = aNota.entrega
        ? u"<entrega><CNPJ>12345678000195</CNPJ><xLgr>Rua da Entrega</xLgr><nro>55</nro><xBairro>Centro</xBairro>"
          "<cMun>3304557</cMun><xMun>Rio de Janeiro</xMun><UF>RJ</UF><CEP>1001000</CEP></entrega>"_s
        : QString();
    // The first arg fills %1 to %9: encoding, text before the root, idDest, finNFe, indFinal, CRT
    // and the recipient's document, name and IE. The second arg then fills the remaining %10 and
    // %11 with the delivery group and the items. The recipient CEP "1310100" is also seven digits,
    // and clientes expects it back as "01310100".
    const QString texto
        = uR"(<?xml version="1.0" encoding="%1"?>%2<nfeProc versao="4.00" xmlns="http://www.portalfiscal.inf.br/nfe">)"
          uR"(<NFe><infNFe Id="NFe35260111222333000181550010000001231000001230" versao="4.00"><ide><cUF>35</cUF>)"
          uR"(<cNF>00000123</cNF><natOp>VENDA</natOp><mod>55</mod><serie>1</serie><nNF>123</nNF>)"
          uR"(<dhEmi>2026-01-10T10:00:00-03:00</dhEmi><tpNF>1</tpNF><idDest>%3</idDest><cMunFG>3550308</cMunFG>)"
          uR"(<tpImp>1</tpImp><tpEmis>1</tpEmis><cDV>0</cDV><tpAmb>2</tpAmb><finNFe>%4</finNFe><indFinal>%5</indFinal>)"
          uR"(<indPres>1</indPres><procEmi>0</procEmi><verProc>1.0</verProc></ide><emit><CNPJ>11222333000181</CNPJ>)"
          uR"(<xNome>Fornecedor Ltda</xNome><enderEmit><xLgr>Rua A</xLgr><nro>1</nro><xBairro>Centro</xBairro>)"
          uR"(<cMun>3550308</cMun><xMun>Sao Paulo</xMun><UF>SP</UF><CEP>01310100</CEP></enderEmit>)"
          uR"(<IE>110042490114</IE><CRT>%6</CRT></emit><dest><CNPJ>%7</CNPJ><xNome>%8</xNome><enderDest>)"
          uR"(<xLgr>Avenida Paulista</xLgr><nro>1000</nro><xCpl>Sala 5</xCpl><xBairro>Bela Vista</xBairro>)"
          uR"(<cMun>3550308</cMun><xMun>São Paulo</xMun><UF>SP</UF><CEP>1310100</CEP><fone>1133334444</fone>)"
          uR"(</enderDest><indIEDest>1</indIEDest><IE>%9</IE><email>Compras@Cliente.com.br</email></dest>%10%11)"
          uR"(</infNFe></NFe></nfeProc>)"_s
              .arg(aNota.encoding, aNota.antesDaRaiz, QString::number(aNota.idDest), QString::number(aNota.finNFe),
                  QString::number(aNota.indFinal), QString::number(aNota.crt), aNota.destDocumento, aNota.destNome,
                  aNota.destIE)
              .arg(entrega, itens);
    // A file that declares Latin-1 must really be encoded that way, so accented letters become
    // single bytes the import has to decode. Any other declared encoding still gets UTF-8 bytes.
    if (aNota.encoding.compare(u"ISO-8859-1"_s, Qt::CaseInsensitive) == 0) {
        QStringEncoder latin1(QStringEncoder::Latin1);
        return latin1.encode(texto);
    }
    return texto.toUtf8();
}

// A-2 shares only its description, in another case, with product 40 that TBancoDoCaso registers
// under code X-9. The tests expect A-2 counted as a duplicate and never inserted. A-3 is the one
// item with a real GTIN.
TNotaTeste doNotaTresItens()
{
    TNotaTeste nota;
    nota.itens = { { u"A-1"_s, u"Farinha de trigo"_s }, { u"A-2"_s, u"Parafuso existente"_s },
        { u"A-3"_s, u"Óleo de soja"_s, u"7891000315507"_s } };
    return nota;
}

// Forwards to TInstalacaoTeste so the checks read a single value from a query in one short call.
qint64 doInteiro(const QString &aSql)
{
    return TInstalacaoTeste::doInteiro(aSql);
}

// Same as doInteiro, for a text result.
QString doTexto(const QString &aSql)
{
    return TInstalacaoTeste::doTexto(aSql);
}

} // namespace

// Every test slot builds a TBancoDoCaso for its row, so each case starts on a new database of the
// row's product. The row's product is passed to QUILLON_PRODUTO_OU_PULA before that database is
// created.
class TstImportacao : public QObject
{
    Q_OBJECT

    // A fresh database of the product with one issuer (1) and a product of it already registered.
    class TBancoDoCaso
    {
    public:
        // Creates the database and its data module, registers issuers 1 and 2 and product 40 for
        // issuer 1, then selects issuer 1. The issuers are loaded only after the inserts so both
        // are known. Tests that pass issuer 2 find it with no products.
        TBancoDoCaso(TTipoBanco aTipo, TBancosTeste &aBancos, TInstalacaoTeste &aInstalacao)
            : FInstalacao(aInstalacao)
        {
            FConexao = aBancos.Nova(aTipo);
            FDados = std::make_unique<TdmDados>(FConexao);
            TInstalacaoTeste::doExec(u"INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CNPJ, STATUS) VALUES "
                                     "(1, 'EMISSOR UM LTDA', '11222333000181', 'ATIVO')"_s);
            TInstalacaoTeste::doExec(u"INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CNPJ, STATUS) VALUES "
                                     "(2, 'EMISSOR DOIS LTDA', '11444777000161', 'ATIVO')"_s);
            TInstalacaoTeste::doExec(u"INSERT INTO TB_PRODUTO (ID_PRODUTO, ID_EMPRESA, CODIGO, DESCRICAO, GTIN) "
                                     "VALUES (40, 1, 'X-9', 'PARAFUSO EXISTENTE', 'SEM GTIN')"_s);
            dmDados->doCarregaEmissores();
            // Issuer 1 is the one every import in the tests passes, except the second call in
            // produtosVariosArquivos.
            dmDados->fIdEmpresaEmissora = 1;
        }
        // The case's data module goes first. Then the connection types, the shared connection and
        // the global dmDados are pointed back at the installation's own data, so the next case and
        // cleanupTestCase find them as they were.
        ~TBancoDoCaso()
        {
            FDados.reset();
            TFactoryConexao::doDefineTipos(tbFirebird, teQtSql);
            TFactoryConexao::doDefineConexaoCompartilhada(FInstalacao.Dados().fConexao);
            dmDados = &FInstalacao.Dados();
        }

    private:
        // A reference: the installation must outlive this object, which holds for the stack
        // objects in each slot.
        TInstalacaoTeste &FInstalacao;
        iConexaoPtr FConexao;
        std::unique_ptr<TdmDados> FDados;
    };

    // Writes the bytes under the given name in the shared temporary folder, truncating any earlier
    // file of that name, since every row of produtosPorArquivo reuses "nota.xml". A failed open or
    // a short write throws EQuillon rather than letting the import read a partial file.
    QString doArquivo(const QString &aNome, const QByteArray &aConteudo)
    {
        const QString caminho = m_pasta.filePath(aNome);
        QFile arquivo(caminho);
        if (!arquivo.open(QIODevice::WriteOnly | QIODevice::Truncate) || arquivo.write(aConteudo) != aConteudo.size())
            throw EQuillon(u"não gravou "_s + caminho);
        return caminho;
    }

    // The common data table of one row per database product, shared by the _data slots that vary
    // nothing else.
    static void doProdutos()
    {
        QTest::addColumn<int>("tipo");
        QTest::newRow("firebird") << int(tbFirebird);
        QTest::newRow("postgresql") << int(tbPostgreSQL);
    }

private Q_SLOTS:
    // The installation is created before the set of databases that the cases draw from. m_pasta
    // already exists with the object, so only its validity is checked here.
    void initTestCase()
    {
        m_inst = std::make_unique<TInstalacaoTeste>();
        m_bancos = std::make_unique<TBancosTeste>();
        QVERIFY(m_pasta.isValid());
    }
    // Released in the reverse order of creation: the case databases before the installation.
    void cleanupTestCase()
    {
        m_bancos.reset();
        m_inst.reset();
    }

    // One file per row, into the products: its outcome, the counters and, for a refused file, that
    // nothing of it reached the table.
    void produtosPorArquivo_data()
    {
        QTest::addColumn<int>("tipo");
        QTest::addColumn<QByteArray>("conteudo");
        QTest::addColumn<int>("inseridos");
        QTest::addColumn<int>("duplicados");
        QTest::addColumn<QString>("erro"); // part of the failure line ("*": any reason); empty: read

        // Latin-1 file whose description has accents; one insertion and no errors expected.
        TNotaTeste iso;
        iso.encoding = u"ISO-8859-1"_s;
        iso.itens = { { u"B-1"_s, u"Açúcar cristal"_s } };
        TNotaTeste ibscbs;
        // Item carrying the IBS/CBS group, with quantities of 1 and 1. The extra group must not
        // stop the import.
        ibscbs.itens = { { u"C-1"_s, u"Café torrado"_s, u"SEM GTIN"_s, u"1"_s, u"1"_s, true } };
        TNotaTeste qTribZero;
        // Zero taxable quantity against 12 commercial units. The file is still read, and
        // produtosColunas checks the stored value.
        qTribZero.itens = { { u"D-1"_s, u"Sal refinado"_s, u"SEM GTIN"_s, u"12.0000"_s, u"0.0000"_s } };
        TNotaTeste doctype = doNotaTresItens();
        // An internal DTD declaring an entity, placed between the declaration and the root. The
        // expected failure line names DOCTYPE.
        doctype.antesDaRaiz = u"<!DOCTYPE nfeProc [<!ENTITY x \"y\">]>"_s;
        // The second item breaks the code column: the first, already inserted, must go too.
        TNotaTeste estouro;
        // The second code is 61 nines. The row expects no insertions at all, so the first item
        // must not remain in the table.
        estouro.itens = { { u"E-1"_s, u"Arroz"_s }, { QString(61, u'9'), u"Feijão"_s } };
        TNotaTeste repetido;
        // G-2 differs from G-1 only in letter case: 2 inserted, 1 duplicate, within a single file.
        repetido.itens = { { u"G-1"_s, u"Lentilha"_s }, { u"G-2"_s, u"lentilha"_s }, { u"G-3"_s, u"Grão-de-bico"_s } };
        // A file that imports whole, used as it is and as the base for the truncated and oversized
        // rows.
        const QByteArray boa = doNota(doNotaTresItens());
        QByteArray grande = boa;
        // Spaces after the root leave the XML well-formed, so only its size, exactly one byte over
        // TSchemasNFe::TAMANHO_MAXIMO, can refuse it.
        grande.append(QByteArray(TSchemasNFe::TAMANHO_MAXIMO + 1 - boa.size(), ' '));

        struct TLinha
        {
            const char *nome;
            QByteArray conteudo;
            int inseridos;
            int duplicados;
            QString erro;
        };
        // Expected per file: insertions, duplicates and a piece of the failure line. "tres-itens"
        // gives 2 + 1 because A-2 matches product 40. "truncado" keeps the first two thirds of a
        // good file.
        const QList<TLinha> linhas {
            { "tres-itens-um-existente", boa, 2, 1, QString() },
            { "nao-xml", QByteArrayLiteral("PK\x03\x04 planilha, não XML"), 0, 0, u"não é um XML legível"_s },
            { "nao-nfe", QByteArrayLiteral("<?xml version=\"1.0\"?><pedido><item>1</item></pedido>"), 0, 0,
                u"não é uma NF-e (elemento raiz <pedido>)"_s },
            { "truncado", boa.left(boa.size() * 2 / 3), 0, 0, u"não é um XML legível"_s },
            { "doctype", doNota(doctype), 0, 0, u"DOCTYPE"_s },
            { "acima-do-limite", grande, 0, 0, u"maior que 16 MB"_s },
            { "repetido-no-proprio-arquivo", doNota(repetido), 2, 1, QString() },
            { "iso-8859-1", doNota(iso), 1, 0, QString() },
            { "grupo-ibscbs", doNota(ibscbs), 1, 0, QString() },
            { "qtrib-zero", doNota(qTribZero), 1, 0, QString() },
            { "coluna-estourada", doNota(estouro), 0, 0, u"*"_s },
        };
        // Every row runs once per product, named "product-row", for example "postgresql-doctype".
        for (const auto &[nome, tipo] :
            { std::pair { "firebird", tbFirebird }, std::pair { "postgresql", tbPostgreSQL } })
            for (const TLinha &l : linhas)
                QTest::addRow("%s-%s", nome, l.nome)
                    << int(tipo) << l.conteudo << l.inseridos << l.duplicados << l.erro;
    }
    // A refused file still counts as read. The table count of 1 + inseridos includes product 40,
    // so a refused file must leave the table at exactly one row.
    void produtosPorArquivo()
    {
        QFETCH(int, tipo);
        QFETCH(QByteArray, conteudo);
        QFETCH(int, inseridos);
        QFETCH(int, duplicados);
        QFETCH(QString, erro);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, *m_inst);
        const QString arquivo = doArquivo(u"nota.xml"_s, conteudo);

        // The second argument is the issuer id that TBancoDoCaso registered as 1.
        const TResultadoImportacaoXml r = TServiceImportacaoXml::doImportarProdutos({ arquivo }, 1);

        QCOMPARE(r.Lidos, 1);
        QCOMPARE(r.Inseridos, inseridos);
        QCOMPARE(r.Duplicados, duplicados);
        QCOMPARE(doInteiro(u"SELECT COUNT(*) FROM TB_PRODUTO"_s), qint64(1 + inseridos));
        if (erro.isEmpty()) {
            QCOMPARE(r.Erros, 0);
            QVERIFY(r.Falhas.isEmpty());
        } else {
            QCOMPARE(r.Erros, 1);
            QCOMPARE(r.Falhas.size(), 1);
            // Each failure line starts with the file's bare name and ": ", not its full path.
            QVERIFY2(r.Falhas.first().startsWith(u"nota.xml: "_s), qPrintable(r.Falhas.first()));
            if (erro != u"*"_s)
                QVERIFY2(r.Falhas.first().contains(erro), qPrintable(r.Falhas.first()));
        }
    }

    // What an imported item becomes: the column mapping, the accents of a Latin-1 file, the taxable
    // quantity (and its zero), the item after a duplicate.
    void produtosColunas_data() { doProdutos(); }
    // Four items in one Latin-1 file: A-2 is the duplicate, while A-1, A-3 and A-4 are inserted.
    void produtosColunas()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, *m_inst);
        TNotaTeste iso = doNotaTresItens();
        iso.encoding = u"ISO-8859-1"_s;
        // A-4 has quantities of 5 commercial and 0 taxable, plus the IBS/CBS group.
        iso.itens.append({ u"A-4"_s, u"Sal sem quantidade tributável"_s, u"SEM GTIN"_s, u"5"_s, u"0"_s, true });

        const TResultadoImportacaoXml r
            = TServiceImportacaoXml::doImportarProdutos({ doArquivo(u"iso.xml"_s, doNota(iso)) }, 1);

        QCOMPARE(r.Erros, 0);
        QCOMPARE(r.Inseridos, 3);
        QCOMPARE(r.Duplicados, 1);
        // The item after the duplicate came in (the file is not dropped at its first duplicate).
        QCOMPARE(doTexto(u"SELECT DESCRICAO FROM TB_PRODUTO WHERE CODIGO = 'A-3'"_s), u"ÓLEO DE SOJA"_s);
        QCOMPARE(doTexto(u"SELECT GTIN FROM TB_PRODUTO WHERE CODIGO = 'A-3'"_s), u"7891000315507"_s);
        // A-2 never reaches the table, because its description already belongs to product 40.
        QCOMPARE(doInteiro(u"SELECT COUNT(*) FROM TB_PRODUTO WHERE CODIGO = 'A-2'"_s), 0);
        const QString linha = u"SELECT %1 FROM TB_PRODUTO WHERE CODIGO = 'A-1'"_s;
        // Descriptions are stored upper-case, accents included, as the "ÓLEO DE SOJA" check on A-3
        // shows.
        QCOMPARE(doTexto(linha.arg(u"DESCRICAO"_s)), u"FARINHA DE TRIGO"_s);
        QCOMPARE(doTexto(linha.arg(u"UND"_s)), u"CX"_s);
        QCOMPARE(doTexto(linha.arg(u"UND_TRIBUTAVEL"_s)), u"UN"_s);
        QCOMPARE(doTexto(linha.arg(u"CST"_s)), u"00"_s);
        QCOMPARE(doInteiro(linha.arg(u"ORIGEM"_s)), 2);
        // With idDest 1 the CFOP goes to the in-state column. COUNT of a column skips nulls, so
        // the next line proves VENDA_CFOP_FORA is null.
        QCOMPARE(doInteiro(linha.arg(u"VENDA_CFOP_DENTRO"_s)), 5102);
        QCOMPARE(doInteiro(linha.arg(u"COUNT(VENDA_CFOP_FORA)"_s)), 0);
        // The PIS, COFINS and IPI CSTs of the item (01, 01, 50) joined with slashes.
        QCOMPARE(doTexto(linha.arg(u"ID_CSTPIS || '/' || ID_CSTCOFINS || '/' || ID_CSTIPI"_s)), u"01/01/50"_s);
        // Rates and prices are scaled and cast so both products compare plain integers: 18.00%
        // gives 1800, 7.60% gives 760 and 25.50 gives 2550.
        QCOMPARE(doInteiro(linha.arg(u"CAST(ICMS_ALIQUOTA * 100 AS INTEGER)"_s)), 1800);
        QCOMPARE(doInteiro(linha.arg(u"CAST(COFINS_ALIQUOTA * 100 AS INTEGER)"_s)), 760);
        QCOMPARE(doInteiro(linha.arg(u"CAST(VL_UNITARIO * 100 AS INTEGER)"_s)), 2550);
        // 12 boxes of 3 taxable units: 4 per unit sold.
        QCOMPARE(doInteiro(linha.arg(u"CAST(QUANTIDADE_TRIBUTAVEL * 1000 AS INTEGER)"_s)), 4000);
        // Additional product information keeps its case, unlike the description.
        QCOMPARE(doTexto(linha.arg(u"INFO_PRODUTO"_s)), u"lote 7"_s);
        QCOMPARE(doTexto(linha.arg(u"ESCALA_RELEVANTE"_s)), u"NENHUM"_s);
        QCOMPARE(doInteiro(linha.arg(u"ID_EMPRESA"_s)), 1);
        // A-1 is the first item inserted after product 40, and the test expects it to take id 41.
        QCOMPARE(doInteiro(linha.arg(u"ID_PRODUTO"_s)), 41);
        // A zero taxable quantity is stored as 1 (1000 after scaling), not as 12 / 0.
        QCOMPARE(doInteiro(u"SELECT CAST(QUANTIDADE_TRIBUTAVEL * 1000 AS INTEGER) FROM TB_PRODUTO "
                           "WHERE CODIGO = 'A-4'"_s),
            1000);
    }

    // Sale CFOPs follow the invoice's purpose and destination; the ICMS code follows the regime.
    void produtosCfopECst_data()
    {
        // Inputs are the regime, purpose and destination. Outputs are the expected ICMS code and
        // the two sale CFOPs.
        QTest::addColumn<int>("tipo");
        QTest::addColumn<int>("crt");
        QTest::addColumn<int>("finNFe");
        QTest::addColumn<int>("idDest");
        QTest::addColumn<QString>("cst");
        QTest::addColumn<int>("dentro"); // 0: null
        QTest::addColumn<int>("fora");
        for (const auto &[nome, tipo] :
            { std::pair { "firebird", tbFirebird }, std::pair { "postgresql", tbPostgreSQL } }) {
            // Normal regime, a sale within the state: 5102 in the in-state column only.
            QTest::addRow("%s-normal-interna", nome) << int(tipo) << 3 << 1 << 1 << u"00"_s << 5102 << 0;
            // Regime 2 with an interstate destination: the CST stays 00 and 5102 moves to the
            // out-of-state column.
            QTest::addRow("%s-interestadual", nome) << int(tipo) << 2 << 1 << 2 << u"00"_s << 0 << 5102;
            // Purpose 4 leaves both sale CFOPs null.
            QTest::addRow("%s-devolucao", nome) << int(tipo) << 3 << 4 << 1 << u"00"_s << 0 << 0;
            // Regime 1: the stored code is the CSOSN 102 instead of a CST.
            QTest::addRow("%s-simples", nome) << int(tipo) << 1 << 1 << 1 << u"102"_s << 5102 << 0;
        }
    }
    void produtosCfopECst()
    {
        QFETCH(int, tipo);
        QFETCH(int, crt);
        QFETCH(int, finNFe);
        QFETCH(int, idDest);
        QFETCH(QString, cst);
        QFETCH(int, dentro);
        QFETCH(int, fora);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, *m_inst);
        TNotaTeste nota;
        nota.crt = crt;
        nota.finNFe = finNFe;
        nota.idDest = idDest;
        nota.itens = { { u"F-1"_s, u"Milho"_s } };
        QByteArray xml = doNota(nota);
        // A Simples Nacional issuer's item carries CSOSN instead of CST.
        if (crt == 1)
            xml.replace("<ICMS00><orig>2</orig><CST>00</CST>", "<ICMSSN102><orig>2</orig><CSOSN>102</CSOSN>")
                .replace("</ICMS00>", "</ICMSSN102>");

        // One file with one item, for issuer 1.
        const auto r = TServiceImportacaoXml::doImportarProdutos({ doArquivo(u"cfop.xml"_s, xml) }, 1);

        QCOMPARE(r.Inseridos, 1);
        const QString linha = u"SELECT %1 FROM TB_PRODUTO WHERE CODIGO = 'F-1'"_s;
        QCOMPARE(doTexto(linha.arg(u"CST"_s)), cst);
        // COALESCE turns the expected null into 0, which the data columns use to mean null.
        QCOMPARE(doInteiro(linha.arg(u"COALESCE(VENDA_CFOP_DENTRO, 0)"_s)), dentro);
        QCOMPARE(doInteiro(linha.arg(u"COALESCE(VENDA_CFOP_FORA, 0)"_s)), fora);
    }

    // Several files in one run: refused ones are reported one line each, those after them still come
    // in, and a file whose items all exist only counts duplicates.
    void produtosVariosArquivos_data() { doProdutos(); }
    void produtosVariosArquivos()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, *m_inst);
        // Garbage, a good file, a path never written, and the same good file again. The missing
        // file is reported like a refused one and does not stop the run.
        const QStringList arquivos { doArquivo(u"lixo.xml"_s, QByteArrayLiteral("<<<")),
            doArquivo(u"boa.xml"_s, doNota(doNotaTresItens())), m_pasta.filePath(u"sumiu.xml"_s),
            doArquivo(u"repetida.xml"_s, doNota(doNotaTresItens())) };
        QList<int> posicoes;

        const auto r = TServiceImportacaoXml::doImportarProdutos(
            arquivos, 1, [&](int aPosicao, int aTotal) { posicoes << aPosicao * 10 + aTotal; });

        // The callback is called once for every path, failed or not, with a 1-based position and
        // the total. Encoded as position × 10 + total, 14 means file 1 of 4.
        QCOMPARE(posicoes, (QList<int> { 14, 24, 34, 44 }));
        QCOMPARE(r.Lidos, 4);
        QCOMPARE(r.Inseridos, 2);
        // The first good file has one duplicate (A-2). The repeated file finds all three of its
        // items already there.
        QCOMPARE(r.Duplicados, 1 + 3);
        QCOMPARE(r.Erros, 2);
        QCOMPARE(r.Falhas.size(), 2);
        QVERIFY(r.Falhas.at(0).startsWith(u"lixo.xml: "_s));
        QVERIFY(r.Falhas.at(1).startsWith(u"sumiu.xml: "_s));
        const QString resumo = TServiceImportacaoXml::doResumo(r);
        // The summary opens with the three counters separated by CRLF, and the check on the next
        // line shows it carries the failure lines as well.
        QVERIFY2(resumo.startsWith(u"XML(s) Lido(s): 4\r\nRegistro(s) inserido(s): 2\r\nRegistro(s) duplicado(s): 4"_s),
            qPrintable(resumo));
        QVERIFY(resumo.contains(r.Falhas.at(1)));
        // Another issuer has none of these products: for it they are new.
        const auto outro = TServiceImportacaoXml::doImportarProdutos({ arquivos.at(1) }, 2);
        QCOMPARE(outro.Inseridos, 3);
    }

    // The recipient becomes a customer once; the second time it is a duplicate; a refused file
    // leaves nothing.
    void clientes_data() { doProdutos(); }
    // c1 and c2 carry the same recipient, so it is inserted and then counted as a duplicate. c3
    // has a 200-character name, c4 a DOCTYPE pointing at an external DTD, and c5 a CPF with no IE
    // who is not a final consumer.
    void clientes()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        TBancoDoCaso banco(TTipoBanco(tipo), *m_bancos, *m_inst);
        TNotaTeste nota = doNotaTresItens();
        nota.encoding = u"ISO-8859-1"_s;
        nota.entrega = true;
        TNotaTeste cpf;
        cpf.destDocumento = u"12345678909"_s;
        cpf.destIE = QString();
        cpf.indFinal = 0;
        TNotaTeste estouro;
        estouro.destDocumento = u"99888777000166"_s;
        estouro.destNome = QString(200, u'N');
        TNotaTeste doctype;
        doctype.destDocumento = u"55444333000122"_s;
        doctype.antesDaRaiz = u"<!DOCTYPE nfeProc SYSTEM \"http://127.0.0.1:9/x.dtd\">"_s;
        const QStringList arquivos { doArquivo(u"c1.xml"_s, doNota(nota)), doArquivo(u"c2.xml"_s, doNota(nota)),
            doArquivo(u"c3.xml"_s, doNota(estouro)), doArquivo(u"c4.xml"_s, doNota(doctype)),
            doArquivo(u"c5.xml"_s, doNota(cpf)) };

        const auto r = TServiceImportacaoXml::doImportarClientes(arquivos, 1);

        QCOMPARE(r.Lidos, 5);
        QCOMPARE(r.Inseridos, 2);
        QCOMPARE(r.Duplicados, 1);
        QCOMPARE(r.Erros, 2);
        QVERIFY(r.Falhas.at(0).startsWith(u"c3.xml: "_s));
        QVERIFY2(r.Falhas.at(1).startsWith(u"c4.xml: "_s) && r.Falhas.at(1).contains(u"DOCTYPE"_s),
            qPrintable(r.Falhas.at(1)));
        // Only the recipients of c1 and c5 are stored; the refused c3 and c4 left no row.
        QCOMPARE(doInteiro(u"SELECT COUNT(*) FROM TB_PESSOA"_s), 2);
        const QString linha = u"SELECT %1 FROM TB_PESSOA WHERE CNPJ_CPF = '12345678000195'"_s;
        // Accents read from the Latin-1 file survive the upper-casing.
        QCOMPARE(doTexto(linha.arg(u"NOME"_s)), u"COMÉRCIO AÇÃO LTDA"_s);
        QCOMPARE(doTexto(linha.arg(u"MUNICIPIO"_s)), u"SÃO PAULO"_s);
        // E-mail is stored lower-case, unlike the other text fields.
        QCOMPARE(doTexto(linha.arg(u"EMAIL"_s)), u"compras@cliente.com.br"_s);
        QCOMPARE(doTexto(linha.arg(u"CEP"_s)), u"01310100"_s);
        // Five one-letter flags read together: legal entity (J) and contributor; S, S, S; then N
        // for the last column.
        QCOMPARE(doTexto(linha.arg(u"TIPO_PESSOA || CONTRIBUINTE || ATIVO || CLIENTE || FORNECEDOR"_s)), u"JSSSN"_s);
        QCOMPARE(doInteiro(linha.arg(u"CONSUMIDOR_FINAL"_s)), 1);
        QCOMPARE(doInteiro(linha.arg(u"CIDADE"_s)), 3550308);
        QCOMPARE(doTexto(linha.arg(u"COMPLEMENTO"_s)), u"SALA 5"_s);
        QCOMPARE(doTexto(linha.arg(u"CEP_ENTREGA"_s)), u"01001000"_s);
        QCOMPARE(doTexto(linha.arg(u"ENDERECO_ENTREGA"_s)), u"RUA DA ENTREGA"_s);
        QCOMPARE(doInteiro(linha.arg(u"CIDADE_ENTREGA"_s)), 3304557);
        QCOMPARE(doInteiro(linha.arg(u"ID_EMPRESA"_s)), 1);
        const QString outra = u"SELECT %1 FROM TB_PESSOA WHERE CNPJ_CPF = '12345678909'"_s;
        // CPF gives F, and an empty IE makes the recipient a non-contributor (N).
        QCOMPARE(doTexto(outra.arg(u"TIPO_PESSOA || CONTRIBUINTE"_s)), u"FN"_s);
        // indFinal 0 in the file gives CONSUMIDOR_FINAL 0.
        QCOMPARE(doInteiro(outra.arg(u"CONSUMIDOR_FINAL"_s)), 0);
        // No delivery place: the delivery CEP stays empty rather than "00000000".
        QCOMPARE(doInteiro(outra.arg(u"COUNT(*)"_s) + u" AND (CEP_ENTREGA IS NULL OR CEP_ENTREGA = '')"_s), 1);
    }

private:
    std::unique_ptr<TInstalacaoTeste> m_inst;
    std::unique_ptr<TBancosTeste> m_bancos;
    // One temporary folder for the whole run. Files are overwritten by name from case to case.
    QTemporaryDir m_pasta;
};

// Generates main, which runs every test slot with each of its data rows.
QTEST_MAIN(TstImportacao)
#include "tst_importacao.moc"
