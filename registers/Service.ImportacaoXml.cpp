#include "Service.ImportacaoXml.h"

#include "ClientDataSet.h"
#include "Conexao.Factory.h"
#include "Dataset.Factory.h"
#include "NFe.Modelo.h"
#include "NFe.Schemas.h"
#include "NFe.Xml.h"
#include "Quillon.Erro.h"
#include "Transacao.Escopo.h"
#include "Xml.Arvore.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

iDatasetPtr doNovo(const iConexaoPtr &aConexao)
{
    return TFactoryDataset::New()->Connection(aConexao);
}

qint64 doMaiorChave(const iConexaoPtr &aConexao, const QString &aTabela, const QString &aCampo)
{
    return doNovo(aConexao)->Select(u"COALESCE(MAX("_s + aCampo + u"), 0)"_s)->From(aTabela)->ToResultInteger();
}

bool IsExiste(const iConexaoPtr &aConexao, const QString &aTabela, const QString &aCondicao, qint64 aIdEmpresa,
    const QString &aParametro, const QString &aValor)
{
    return doNovo(aConexao)
               ->Select(u"COUNT(*)"_s)
               ->From(aTabela)
               ->Where(u"ID_EMPRESA = :ID AND "_s + aCondicao)
               ->ParamInteger(u"ID"_s, aIdEmpresa)
               ->ParamString(aParametro, aValor)
               ->ToResultInteger()
        > 0;
}

TParametro doTexto(const QString &aNome, const QString &aValor)
{
    return { aNome, TTipoParametro::ptString, aValor.isEmpty() ? QVariant() : QVariant(aValor) };
}

TParametro doInteiro(const QString &aNome, const QVariant &aValor)
{
    return { aNome, TTipoParametro::ptInteger, aValor };
}

TParametro doDecimal(const QString &aNome, double aValor)
{
    // A value the columns cannot hold (infinite, not a number) is refused by the file's error path
    // rather than stored as something else.
    if (!std::isfinite(aValor))
        throw EQuillon(u"valor numérico inválido em %1"_s.arg(aNome));
    return { aNome, TTipoParametro::ptFloat, QVariant(aValor) };
}

// A CFOP column is an integer: a code that is not a number is left empty.
QVariant doCfop(const QString &aCfop)
{
    bool ok = false;
    const int valor = aCfop.trimmed().toInt(&ok);
    return ok ? QVariant(valor) : QVariant();
}

QString doCep(int aCep)
{
    return u"%1"_s.arg(aCep, 8, 10, QLatin1Char('0'));
}

// aInsercao: the same dataset for every row of one file, so that the INSERT is prepared once per file.
void doInserir(const iDatasetPtr &aInsercao, const QString &aTabela, const TParametros &aParametros)
{
    QStringList colunas;
    QStringList valores;
    for (const TParametro &p : aParametros) {
        colunas << p.Nome;
        valores << u':' + p.Nome;
    }
    aInsercao
        ->Sql(u"INSERT INTO "_s + aTabela + u" ("_s + colunas.join(u", "_s) + u") VALUES ("_s + valores.join(u", "_s)
            + u')')
        ->SetParams(aParametros)
        ->ExecSQL();
}

// Inserts what one invoice brings; returns the rows inserted and adds the duplicates to aDuplicados.
using TImportaNota = std::function<int(const iConexaoPtr &, const TNFe &, qint64, int &aDuplicados)>;

TResultadoImportacaoXml doImportar(const QStringList &aArquivos, qint64 aIdEmpresa,
    const TServiceImportacaoXml::TProgresso &aProgresso, const TImportaNota &aImportaNota,
    const std::function<void(bool aConfirmado)> &aFimArquivo = {})
{
    TResultadoImportacaoXml resultado;
    resultado.Lidos = int(aArquivos.size());
    const iConexaoPtr conexao = TFactoryConexao::ConexaoCompartilhada();
    for (int i = 0; i < aArquivos.size(); ++i) {
        const QString &arquivo = aArquivos.at(i);
        if (aProgresso)
            aProgresso(i + 1, int(aArquivos.size()));
        try {
            TNFe nfe;
            TServiceImportacaoXml::doLerArquivo(arquivo, nfe);
            int duplicados = 0;
            TTransacaoEscopo transacao(conexao);
            const int inseridos = aImportaNota(conexao, nfe, aIdEmpresa, duplicados);
            transacao.doConfirmar();
            resultado.Inseridos += inseridos;
            resultado.Duplicados += duplicados;
            if (aFimArquivo)
                aFimArquivo(true);
        } catch (const std::exception &e) {
            if (aFimArquivo)
                aFimArquivo(false);
            ++resultado.Erros;
            // One line per file, whatever the database driver put in its message.
            resultado.Falhas << u"%1: %2"_s.arg(
                QFileInfo(arquivo).fileName(), QString::fromUtf8(e.what()).simplified());
        }
    }
    return resultado;
}

// aUltimoId: the last key given in this run, -1 to read the table's highest (as for the products).
int doImportarDestinatario(
    const iConexaoPtr &aConexao, const TNFe &aNFe, qint64 aIdEmpresa, int &aDuplicados, qint64 &aUltimoId)
{
    const TDest &dest = aNFe.dest;
    const QString documento = dest.CNPJCPF.trimmed();
    // Nothing to register: an empty document would also match every other file without recipient.
    if (documento.isEmpty())
        throw EQuillon(u"NF-e sem CNPJ/CPF do destinatário"_s);
    if (IsExiste(aConexao, u"TB_PESSOA"_s, u"CNPJ_CPF = :CNPJ"_s, aIdEmpresa, u"CNPJ"_s, documento)) {
        ++aDuplicados;
        return 0;
    }
    const TEndereco &end = dest.enderDest;
    const TLocal &entrega = aNFe.entrega;
    if (aUltimoId < 0)
        aUltimoId = doMaiorChave(aConexao, u"TB_PESSOA"_s, u"ID_PESSOA"_s);
    const qint64 id = ++aUltimoId;
    doInserir(doNovo(aConexao), u"TB_PESSOA"_s,
        {
            doInteiro(u"ID_PESSOA"_s, id),
            doTexto(u"NOME"_s, dest.xNome.toUpper()),
            doTexto(u"ATIVO"_s, u"S"_s),
            doTexto(u"TIPO_PESSOA"_s, documento.length() == 14 ? u"J"_s : u"F"_s),
            doTexto(u"CONTRIBUINTE"_s, dest.IE.trimmed().isEmpty() ? u"N"_s : u"S"_s),
            doTexto(u"CNPJ_CPF"_s, documento),
            doTexto(u"IE_RG"_s, dest.IE),
            doTexto(u"FONE"_s, end.fone),
            doTexto(u"ENDERECO"_s, end.xLgr.toUpper()),
            doTexto(u"NUMERO"_s, end.nro),
            doTexto(u"COMPLEMENTO"_s, end.xCpl.toUpper()),
            doTexto(u"BAIRRO"_s, end.xBairro.toUpper()),
            doInteiro(u"CIDADE"_s, end.cMun),
            doTexto(u"CEP"_s, doCep(end.CEP)),
            doTexto(u"EMAIL"_s, dest.email.toLower()),
            doTexto(u"CLIENTE"_s, u"S"_s),
            doTexto(u"FORNECEDOR"_s, u"N"_s),
            doTexto(u"MUNICIPIO"_s, end.xMun.toUpper()),
            doTexto(u"UF"_s, end.UF.toUpper()),
            doInteiro(u"ID_EMPRESA"_s, aIdEmpresa),
            doInteiro(u"CONSUMIDOR_FINAL"_s, aNFe.ide.indFinal == 1 ? 1 : 0),
            doTexto(u"CEP_ENTREGA"_s, entrega.CEP == 0 ? QString() : doCep(entrega.CEP)),
            doTexto(u"ENDERECO_ENTREGA"_s, entrega.xLgr.toUpper()),
            doTexto(u"NUMERO_ENTREGA"_s, entrega.nro),
            doTexto(u"COMPLEMENTO_ENTREGA"_s, entrega.xCpl.toUpper()),
            doTexto(u"BAIRRO_ENTREGA"_s, entrega.xBairro.toUpper()),
            doInteiro(u"CIDADE_ENTREGA"_s, entrega.cMun == 0 ? QVariant() : QVariant(entrega.cMun)),
            doTexto(u"MUNICIPIO_ENTREGA"_s, entrega.xMun.toUpper()),
            doTexto(u"UF_ENTREGA"_s, entrega.UF.toUpper()),
        });
    return 1;
}

// The issuer's products by GTIN, code and description, read once per run: asking the database three
// times per item costs a scan of the table each (none of these columns is indexed), which grows with
// every product imported. Rows of the file being imported wait in the second set until it commits.
struct TChavesProdutos
{
    QSet<QString> Confirmadas;
    QSet<QString> DoArquivo;
    // The last key given, so that the table's highest key is read once per run rather than once per
    // file (MAX over an ascending index reads the whole table). Read again after a file fails, in case
    // another workstation stored products meanwhile.
    qint64 UltimoId = -1;

    static QString Gtin(const QString &aGtin) { return u"G:"_s + aGtin.trimmed(); }
    static QString Codigo(const QString &aCodigo) { return u"C:"_s + aCodigo.trimmed(); }
    static QString Descricao(const QString &aDescricao) { return u"D:"_s + aDescricao.trimmed().toUpper(); }

    void doCarregar(const iConexaoPtr &aConexao, qint64 aIdEmpresa)
    {
        TClientDataSet cds;
        doNovo(aConexao)
            ->Select(u"GTIN, CODIGO, DESCRICAO"_s)
            ->From(u"TB_PRODUTO"_s)
            ->Where(u"ID_EMPRESA = :ID"_s)
            ->ParamInteger(u"ID"_s, aIdEmpresa)
            ->OpenSQL(&cds);
        for (cds.First(); !cds.Eof(); cds.Next())
            doIncluir(Confirmadas, cds.FieldByName(u"GTIN"_s).AsString(), cds.FieldByName(u"CODIGO"_s).AsString(),
                cds.FieldByName(u"DESCRICAO"_s).AsString());
    }
    static void doIncluir(QSet<QString> &aSet, const QString &aGtin, const QString &aCodigo, const QString &aDescricao)
    {
        if (!aGtin.trimmed().isEmpty() && aGtin.trimmed() != u"SEM GTIN"_s)
            aSet.insert(Gtin(aGtin));
        if (!aCodigo.trimmed().isEmpty())
            aSet.insert(Codigo(aCodigo));
        if (!aDescricao.trimmed().isEmpty())
            aSet.insert(Descricao(aDescricao));
    }
    bool Tem(const QString &aChave) const { return Confirmadas.contains(aChave) || DoArquivo.contains(aChave); }
    // A product counts as registered when its GTIN (unless "SEM GTIN"), its code or its description
    // in upper case is already the issuer's.
    bool IsExiste(const TProd &aProd) const
    {
        const QString gtin = aProd.cEAN.trimmed();
        return (!gtin.isEmpty() && gtin != u"SEM GTIN"_s && Tem(Gtin(gtin)))
            || (!aProd.cProd.trimmed().isEmpty() && Tem(Codigo(aProd.cProd)))
            || (!aProd.xProd.trimmed().isEmpty() && Tem(Descricao(aProd.xProd)));
    }
    void doFimArquivo(bool aConfirmado)
    {
        if (aConfirmado)
            Confirmadas.unite(DoArquivo);
        else
            UltimoId = -1;
        DoArquivo.clear();
    }
};

int doImportarItens(
    TChavesProdutos &aChaves, const iConexaoPtr &aConexao, const TNFe &aNFe, qint64 aIdEmpresa, int &aDuplicados)
{
    int inseridos = 0;
    const iDatasetPtr insercao = doNovo(aConexao);
    // Simples Nacional over the sub-limit and the normal regime carry the CST; the others the CSOSN.
    const bool usaCst = aNFe.emit.CRT == 2 || aNFe.emit.CRT == 3;
    for (const TDet &det : aNFe.det) {
        const TProd &prod = det.prod;
        // Only the item already registered is skipped: the new ones after it still come in.
        if (aChaves.IsExiste(prod)) {
            ++aDuplicados;
            continue;
        }
        if (aChaves.UltimoId < 0)
            aChaves.UltimoId = doMaiorChave(aConexao, u"TB_PRODUTO"_s, u"ID_PRODUTO"_s);
        const qint64 id = ++aChaves.UltimoId;
        QVariant cfopDentro;
        QVariant cfopFora;
        if (aNFe.ide.finNFe == 1) {
            if (aNFe.ide.idDest != 1)
                cfopFora = doCfop(prod.CFOP);
            else
                cfopDentro = doCfop(prod.CFOP);
        }
        // A taxable quantity of zero (or absent) would divide by zero: one taxable unit per unit then,
        // the default of a new product.
        const double quantidadeTributavel = prod.qTrib != 0 ? prod.qCom / prod.qTrib : 1.0;
        const TImposto &imposto = det.imposto;
        doInserir(insercao, u"TB_PRODUTO"_s,
            {
                doInteiro(u"ID_PRODUTO"_s, id),
                doTexto(u"GTIN"_s, prod.cEAN.trimmed()),
                doTexto(u"DESCRICAO"_s, prod.xProd.toUpper()),
                doTexto(u"UND"_s, prod.uCom.toUpper()),
                doDecimal(u"VL_UNITARIO"_s, prod.vUnCom),
                doTexto(u"NCM"_s, prod.NCM),
                doInteiro(u"VENDA_CFOP_DENTRO"_s, cfopDentro),
                doInteiro(u"VENDA_CFOP_FORA"_s, cfopFora),
                doInteiro(u"ORIGEM"_s, imposto.ICMS.orig),
                doTexto(u"CST"_s, usaCst ? imposto.ICMS.CST : imposto.ICMS.CSOSN),
                doDecimal(u"ICMS_ALIQUOTA"_s, imposto.ICMS.pICMS),
                doTexto(u"ID_CSTPIS"_s, imposto.PIS.CST),
                doDecimal(u"PIS_ALIQUOTA"_s, imposto.PIS.pPIS),
                doTexto(u"ID_CSTCOFINS"_s, imposto.COFINS.CST),
                doDecimal(u"COFINS_ALIQUOTA"_s, imposto.COFINS.pCOFINS),
                doTexto(u"ID_CSTIPI"_s, imposto.IPI.CST),
                doDecimal(u"IPI_ALIQUOTA"_s, imposto.IPI.pIPI),
                doTexto(u"CEST"_s, prod.CEST),
                doTexto(u"UND_TRIBUTAVEL"_s, prod.uTrib.toUpper()),
                doTexto(u"ANP"_s, prod.comb.cProdANP),
                doTexto(u"DESCRICAO_ANP"_s, prod.comb.descANP.toUpper()),
                doDecimal(u"PORCENTAGEM_GLP"_s, prod.comb.pGLP),
                doDecimal(u"PORCENTAGEM_GNN"_s, prod.comb.pGNn),
                doDecimal(u"PORCENTAGEM_GNI"_s, prod.comb.pGNi),
                doTexto(u"CODIGO"_s, prod.cProd),
                doInteiro(u"ID_EMPRESA"_s, aIdEmpresa),
                doTexto(u"ESCALA_RELEVANTE"_s, u"NENHUM"_s),
                doDecimal(u"QUANTIDADE_TRIBUTAVEL"_s, quantidadeTributavel),
                doTexto(u"IPI_ENQUADRAMENTO"_s, imposto.IPI.CST.isEmpty() ? QString() : imposto.IPI.cEnq),
                // Layout 4.00 dropped the IPI class (clEnq): no document carries it any more.
                doTexto(u"IPI_CLASSE"_s, QString()),
                doTexto(u"IPI_SELO"_s, imposto.IPI.cSelo),
                doInteiro(u"IPI_SELOQT"_s, imposto.IPI.qSelo),
                doTexto(u"IPI_CNPJPRODUTO"_s, imposto.IPI.CNPJProd),
                doTexto(u"INFO_PRODUTO"_s, det.infAdProd),
            });
        TChavesProdutos::doIncluir(aChaves.DoArquivo, prod.cEAN, prod.cProd, prod.xProd);
        ++inseridos;
    }
    return inseridos;
}

} // namespace

void TServiceImportacaoXml::doLerArquivo(const QString &aArquivo, TNFe &aNFe)
{
    QFile arquivo(aArquivo);
    if (!arquivo.exists())
        throw EQuillon(u"arquivo não encontrado"_s);
    // Checked before reading: an oversized file is never loaded into memory.
    if (arquivo.size() > TSchemasNFe::TAMANHO_MAXIMO)
        throw EQuillon(u"arquivo maior que %1 MB"_s.arg(TSchemasNFe::TAMANHO_MAXIMO / (1024 * 1024)));
    if (!arquivo.open(QIODevice::ReadOnly))
        throw EQuillon(u"não foi possível abrir o arquivo (%1)"_s.arg(arquivo.errorString()));
    const QByteArray xml = arquivo.read(TSchemasNFe::TAMANHO_MAXIMO + 1);
    if (xml.size() > TSchemasNFe::TAMANHO_MAXIMO)
        throw EQuillon(u"arquivo maior que %1 MB"_s.arg(TSchemasNFe::TAMANHO_MAXIMO / (1024 * 1024)));
    if (xml.trimmed().isEmpty())
        throw EQuillon(u"arquivo vazio"_s);
    if (xml.contains("<!DOCTYPE") || xml.contains("<!ENTITY"))
        throw EQuillon(u"XML com DOCTYPE ou declaração de entidade não é aceito"_s);
    if (TNFeXML::Ler(xml, aNFe))
        return;
    // The engine's reader only says no; the tree tells why, for the line of this file.
    QString erro;
    const auto arvore = TNoXml::doLer(xml, &erro);
    if (!arvore)
        throw EQuillon(u"não é um XML legível (%1)"_s.arg(erro));
    throw EQuillon(u"não é uma NF-e (elemento raiz <%1>)"_s.arg(arvore->Nome));
}

TResultadoImportacaoXml TServiceImportacaoXml::doImportarClientes(
    const QStringList &aArquivos, qint64 aIdEmpresa, const TProgresso &aProgresso)
{
    qint64 ultimoId = -1;
    return doImportar(
        aArquivos, aIdEmpresa, aProgresso,
        [&ultimoId](const iConexaoPtr &aConexao, const TNFe &aNFe, qint64 aId, int &aDuplicados) {
            return doImportarDestinatario(aConexao, aNFe, aId, aDuplicados, ultimoId);
        },
        [&ultimoId](bool aConfirmado) {
            if (!aConfirmado)
                ultimoId = -1;
        });
}

TResultadoImportacaoXml TServiceImportacaoXml::doImportarProdutos(
    const QStringList &aArquivos, qint64 aIdEmpresa, const TProgresso &aProgresso)
{
    TChavesProdutos chaves;
    chaves.doCarregar(TFactoryConexao::ConexaoCompartilhada(), aIdEmpresa);
    return doImportar(
        aArquivos, aIdEmpresa, aProgresso,
        [&chaves](const iConexaoPtr &aConexao, const TNFe &aNFe, qint64 aId, int &aDuplicados) {
            return doImportarItens(chaves, aConexao, aNFe, aId, aDuplicados);
        },
        [&chaves](bool aConfirmado) { chaves.doFimArquivo(aConfirmado); });
}

QString TServiceImportacaoXml::doResumo(const TResultadoImportacaoXml &aResultado, const QString &aQuebra)
{
    QStringList linhas { u"XML(s) Lido(s): %1"_s.arg(aResultado.Lidos),
        u"Registro(s) inserido(s): %1"_s.arg(aResultado.Inseridos),
        u"Registro(s) duplicado(s): %1"_s.arg(aResultado.Duplicados) };
    if (aResultado.Erros > 0) {
        linhas << u"XML(s) com erro: %1"_s.arg(aResultado.Erros);
        linhas << aResultado.Falhas;
    }
    return linhas.join(aQuebra);
}
