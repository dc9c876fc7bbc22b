// Speed of the NF-e file import: 1,000 supplier invoices of 20 items each into the products, and the
// same files into the customers, on the embedded database with forced writes off (the figure is the
// program's cost per file and per item, not the disk's flush per commit).
#include "Conexao.Factory.h"
#include "Conexao.QtSql.h"
#include "Dataset.Factory.h"
#include "Firebird.Embarcado.h"
#include "Quillon.Erro.h"
#include "Service.ImportacaoXml.h"
#include "Service.Instalacao.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

using namespace Qt::Literals::StringLiterals;

namespace {
// Both counts set the completeness check: the product import must insert ARQUIVOS * ITENS rows
// (1,000 × 20 = 20,000), and the customer import must insert one row per file.
const int ARQUIVOS = 1000;
const int ITENS = 20;

// Builds one processed NF-e as UTF-8 XML for invoice aNumero, with ITENS items whose product codes
// differ across all files.
QByteArray doNota(int aNumero)
{
    QString itens;
    for (int i = 1; i <= ITENS; ++i) {
        // Invoice 7, item 3 gives "F7-3". The invoice-number prefix keeps the codes of one file
        // apart from every other file's.
        const QString codigo = u"F%1-%2"_s.arg(aNumero).arg(i);
        itens += uR"(<det nItem="%1"><prod><cProd>%2</cProd><cEAN>SEM GTIN</cEAN><xProd>Produto %2</xProd>)"
                 uR"(<NCM>21069090</NCM><CFOP>5102</CFOP><uCom>CX</uCom><qCom>12</qCom><vUnCom>25.50</vUnCom>)"
                 uR"(<vProd>306.00</vProd><cEANTrib>SEM GTIN</cEANTrib><uTrib>UN</uTrib><qTrib>3</qTrib>)"
                 uR"(<vUnTrib>102.00</vUnTrib><indTot>1</indTot></prod><imposto><ICMS><ICMS00><orig>0</orig>)"
                 uR"(<CST>00</CST><modBC>3</modBC><vBC>306.00</vBC><pICMS>18.00</pICMS><vICMS>55.08</vICMS></ICMS00>)"
                 uR"(</ICMS><PIS><PISAliq><CST>01</CST><vBC>306.00</vBC><pPIS>1.65</pPIS><vPIS>5.05</vPIS></PISAliq>)"
                 uR"(</PIS><COFINS><COFINSAliq><CST>01</CST><vBC>306.00</vBC><pCOFINS>7.60</pCOFINS>)"
                 uR"(<vCOFINS>23.26</vCOFINS></COFINSAliq></COFINS></imposto></det>)"_s.arg(i)
                     .arg(codigo);
    }
    // The recipient's CNPJ is 10000000000000 plus the invoice number, written with 14 digits and
    // zero-padded, so each file names a different customer. File 1 gives 10000000000001.
    return (
        uR"(<?xml version="1.0" encoding="UTF-8"?><nfeProc versao="4.00" xmlns="http://www.portalfiscal.inf.br/nfe">)"
        uR"(<NFe><infNFe Id="NFe35260111222333000181550010000001231000001230" versao="4.00"><ide><cUF>35</cUF>)"
        uR"(<natOp>VENDA</natOp><mod>55</mod><serie>1</serie><nNF>%1</nNF><finNFe>1</finNFe><idDest>1</idDest>)"
        uR"(<indFinal>0</indFinal></ide><emit><CNPJ>11222333000181</CNPJ><xNome>Fornecedor</xNome><CRT>3</CRT>)"
        uR"(</emit><dest><CNPJ>%2</CNPJ><xNome>Cliente %1</xNome><enderDest><xLgr>Rua A</xLgr><nro>1</nro>)"
        uR"(<xBairro>Centro</xBairro><cMun>3550308</cMun><xMun>Sao Paulo</xMun><UF>SP</UF><CEP>1310100</CEP>)"
        uR"(</enderDest><indIEDest>1</indIEDest><IE>110042490114</IE></dest>%3</infNFe></NFe></nfeProc>)"_s.arg(aNumero)
            .arg(u"%1"_s.arg(10000000000000LL + aNumero, 14, 10, QLatin1Char('0')), itens))
        .toUtf8();
}
// Holds both timings in seconds, together with the import results they produced. The results let
// IsCompleta tell a fast run from one that skipped rows.
struct TMedida
{
    double Produtos = 0;
    double Clientes = 0;
    TResultadoImportacaoXml ResultadoProdutos;
    TResultadoImportacaoXml ResultadoClientes;
};

// One fresh installation per measure, so that both start from the same empty tables.
TMedida doMede(const QString &aPasta, const QStringList &aArquivos, bool aEscritaForcada)
{
    // The forced-write setting goes on the database file here, after the installation creates it
    // and before the connection to it is opened.
    TServiceInstalacao::doCriarInstalacao(aPasta);
    const QString banco = QDir(aPasta).filePath(TServiceInstalacao::NomeBanco());
    TFirebirdEmbarcado::doDefineEscritaForcada(banco, u"SYSDBA"_s, aEscritaForcada);
    iConexaoPtr conexao
        = TFactoryConexao::New(tbFirebird, teQtSql)->DataBase(banco)->User(u"SYSDBA"_s)->LerParametros();
    // The import calls below take no connection argument, so the connection is made the shared one
    // first.
    TFactoryConexao::doDefineConexaoCompartilhada(conexao);
    // The issuer row gets ID_EMPRESA 1, the same value both imports receive as their second
    // argument.
    TFactoryDataset::New()
        ->Connection(conexao)
        ->Sql(u"INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CNPJ, STATUS) VALUES (1, 'EMISSOR', "
              "'11222333000181', 'ATIVO')"_s)
        ->ExecSQL();

    TMedida medida;
    QElapsedTimer relogio;
    relogio.start();
    medida.ResultadoProdutos = TServiceImportacaoXml::doImportarProdutos(aArquivos, 1);
    // elapsed() returns milliseconds, so 2,350 ms becomes 2.35 s.
    medida.Produtos = relogio.elapsed() / 1000.0;
    // The timer is restarted so the customer figure leaves out the product import.
    relogio.restart();
    medida.ResultadoClientes = TServiceImportacaoXml::doImportarClientes(aArquivos, 1);
    medida.Clientes = relogio.elapsed() / 1000.0;
    // The shared connection must close before the database engine is unloaded at exit.
    TFactoryConexao::doDefineConexaoCompartilhada(nullptr);
    // The physical close is reached through the Qt SQL connection type that the factory was asked
    // for with teQtSql.
    std::static_pointer_cast<TConexaoQtSql>(conexao)->doFechaFisicamente();
    return medida;
}

// A measure counts as complete only if every item and every file was inserted and neither import
// reported an error.
bool IsCompleta(const TMedida &aMedida)
{
    return aMedida.ResultadoProdutos.Inseridos == ARQUIVOS * ITENS && aMedida.ResultadoClientes.Inseridos == ARQUIVOS
        && aMedida.ResultadoProdutos.Erros == 0 && aMedida.ResultadoClientes.Erros == 0;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream saida(stdout);
    // The generated XML files and both installations live under this directory, which is removed
    // when main returns.
    QTemporaryDir tmp;
    try {
        QStringList arquivos;
        for (int n = 1; n <= ARQUIVOS; ++n) {
            QFile f(tmp.filePath(u"nota%1.xml"_s.arg(n)));
            // A file that cannot be opened or written ends the whole run through the handler
            // below, with exit code 1.
            if (!f.open(QIODevice::WriteOnly) || f.write(doNota(n)) < 0)
                throw EQuillon(u"não gravou "_s + f.fileName());
            arquivos << f.fileName();
        }

        // The same files go into two separate fresh installations, first without and then with
        // forced writes, so each run starts from empty tables.
        const TMedida sem = doMede(tmp.filePath(u"sem-escrita-forcada"_s), arquivos, false);
        const TMedida com = doMede(tmp.filePath(u"com-escrita-forcada"_s), arquivos, true);

        // The items/s figure is inserted items divided by the seconds without forced writes:
        // 20,000 items in 2.5 s gives 8000. The forced-write run contributes only its time.
        saida << u"produtos: %1 arquivos de %2 itens em %3 s (%4 itens/s); inseridos %5, duplicados %6, erros %7"
                 " | com escrita forçada: %8 s"_s.arg(ARQUIVOS)
                     .arg(ITENS)
                     .arg(sem.Produtos, 0, 'f', 2)
                     .arg(sem.ResultadoProdutos.Inseridos / sem.Produtos, 0, 'f', 0)
                     .arg(sem.ResultadoProdutos.Inseridos)
                     .arg(sem.ResultadoProdutos.Duplicados)
                     .arg(sem.ResultadoProdutos.Erros)
                     .arg(com.Produtos, 0, 'f', 2)
              << Qt::endl;
        // Here the rate counts files per second rather than inserted rows.
        saida << u"clientes: %1 arquivos em %2 s (%3 arquivos/s); inseridos %4, duplicados %5, erros %6"
                 " | com escrita forçada: %7 s"_s.arg(ARQUIVOS)
                     .arg(sem.Clientes, 0, 'f', 2)
                     .arg(ARQUIVOS / sem.Clientes, 0, 'f', 0)
                     .arg(sem.ResultadoClientes.Inseridos)
                     .arg(sem.ResultadoClientes.Duplicados)
                     .arg(sem.ResultadoClientes.Erros)
                     .arg(com.Clientes, 0, 'f', 2)
              << Qt::endl;
        // Only completeness decides the exit code; the timings are printed but never compared with
        // a target.
        const bool completo = IsCompleta(sem) && IsCompleta(com);
        if (!completo)
            saida << u"FALHOU: nem tudo foi importado"_s << Qt::endl;
        return completo ? 0 : 1;
    } catch (const std::exception &e) {
        saida << u"erro: "_s << QString::fromUtf8(e.what()) << Qt::endl;
        return 1;
    }
}
