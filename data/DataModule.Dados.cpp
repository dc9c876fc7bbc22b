/*
 * Holds the application-wide lookup lists and the connection behind them. Construction picks a
 * connection, either from the settings file or, when there is none, the installation's embedded
 * database. It then creates eleven in-memory lists owned by this QObject, publishes the connection
 * as the factory's shared one and sets the global dmDados. Each loader builds a fresh statement
 * through doNovo, which binds to that shared connection, and fills one list.
 * doCarregaCodigosFiscais reads fIdEmpresaEmissora to choose which tax codes to load.
 */
#include "DataModule.Dados.h"

#include "Conexao.Factory.h"
#include "Dataset.Factory.h"
#include "Helper.Ini.h"
#include "Helper.Pastas.h"
#include "Quillon.Erro.h"
#include "Service.Geral.h"
#include "Service.Instalacao.h"
#include "Sql.Texto.h"

using namespace Qt::Literals::StringLiterals;

// Points at the most recently constructed instance; only that same instance's destructor clears
// it.
TdmDados *dmDados = nullptr;

namespace {
// With a settings file, the factory builds the connection from it. Otherwise it is a Qt SQL
// Firebird connection to the installation's database file, and LerParametros applies those values
// at once.
iConexaoPtr doConexaoPadrao()
{
    if (THelperIni::IsArquivoExiste())
        return TFactoryConexao::New();
    // Without a settings file the installation's own embedded database is the only one there can be;
    // start-up then stops at its settings step with the proper message.
    return TFactoryConexao::New(tbFirebird, teQtSql)
        ->DataBase(THelperPastas::Caminho(TServiceInstalacao::NomeBanco()))
        ->User(u"SYSDBA"_s)
        ->LerParametros();
}

// Each call gives a new builder, so statements never share text or parameters. It reads the
// factory's shared connection, which the constructor sets, so it is meant to run after
// construction.
iDatasetPtr doNovo()
{
    return TFactoryDataset::New()->Connection(TFactoryConexao::ConexaoCompartilhada());
}

// Marks a field as part of the list's key. A missing field is skipped without error, for example
// when the list has not been opened with that column.
void doMarcaChave(TClientDataSet &aCDS, const QString &aCampo)
{
    if (TField *campo = aCDS.FindField(aCampo))
        campo->setProviderFlags(TProviderFlags(pfInKey));
}
} // namespace

TdmDados::TdmDados(QObject *parent)
    : TdmDados(doConexaoPadrao(), parent)
{ }

// Order matters: the lists exist before the connection is shared, and dmDados is set last.
TdmDados::TdmDados(iConexaoPtr aConexao, QObject *parent)
    : QObject(parent)
    , fConexao(std::move(aConexao))
{
    doCriaListas();
    TFactoryConexao::doDefineConexaoCompartilhada(fConexao);
    dmDados = this;
}

// Only the instance that dmDados points to clears the global and the shared connection, so
// destroying an older or test instance leaves a newer one in place. The lists are children and
// QObject frees them.
TdmDados::~TdmDados()
{
    if (dmDados == this) {
        dmDados = nullptr;
        // The connection must not outlive the application object through the factory.
        TFactoryConexao::doDefineConexaoCompartilhada(nullptr);
    }
}

// Each list is a child of this object, named after its member.
void TdmDados::doCriaListas()
{
    const auto nova = [this](const char *aNome) {
        auto *cds = new TClientDataSet(this);
        cds->setObjectName(QString::fromLatin1(aNome));
        return cds;
    };
    cdsEmissores = nova("cdsEmissores");
    cdsUnidade = nova("cdsUnidade");
    cdsUnidadeTributavel = nova("cdsUnidadeTributavel");
    cdsOrigem = nova("cdsOrigem");
    cdsPis = nova("cdsPis");
    cdsCofins = nova("cdsCofins");
    cdsIpi = nova("cdsIpi");
    cdsCfop = nova("cdsCfop");
    cdsCstCsosn = nova("cdsCstCsosn");
    cdsCidade = nova("cdsCidade");
    cdsIBPT = nova("cdsIBPT");
}

// An empty aStatus loads every issuer. When the result has ALIQUOTA_SN, it is shown with two
// decimals, so 4.5 displays as 4.50.
void TdmDados::doConsultaEmissores(TClientDataSet &aCDS, const QString &aStatus)
{
    auto ds = doNovo()->Select(u"E.*, (RAZAO_SOCIAL || ' - ' || CNPJ) AS LABEL"_s)->From(u"TB_EMPRESA E"_s);
    if (!aStatus.isEmpty())
        ds->Where(u"STATUS = :STATUS"_s)->ParamString(u"STATUS"_s, aStatus);
    ds->OrderAsc(u"RAZAO_SOCIAL"_s)->OpenSQL(&aCDS);
    if (TField *aliquota = aCDS.FindField(u"ALIQUOTA_SN"_s))
        aliquota->setDisplayFormat(u"#0.00"_s);
}

void TdmDados::doCarregaEmissores()
{
    doConsultaEmissores(*cdsEmissores);
}

// Both unit lists come from the same table and are each keyed by ID_UNIDADE. The CST/CSOSN list
// depends on the working issuer. A CRT of 1 or 4 selects rows whose SIMPLES_NACIONAL is 'S' or
// 'A'. Any other value selects 'N' or 'A', including 0 when no issuer row matches.
void TdmDados::doCarregaCodigosFiscais()
{
    for (TClientDataSet *unidades : { cdsUnidadeTributavel, cdsUnidade }) {
        doNovo()->Select(u"*"_s)->From(u"TB_UNIDADE"_s)->OrderAsc(u"UNIDADE"_s)->OpenSQL(unidades);
        doMarcaChave(*unidades, u"ID_UNIDADE"_s);
    }
    {
        doNovo()
            ->Sql(u"SELECT ID_ORIGEM, (ID_ORIGEM || ' - ' || DESCRICAO) AS ROTULO FROM TB_ORIGEM ORDER BY ID_ORIGEM"_s)
            ->OpenSQL(cdsOrigem);
        doNovo()
            ->Sql(u"SELECT ID_CSTPIS, (ID_CSTPIS || ' - ' || DESCRICAO) AS ROTULO FROM TB_CSTPIS ORDER BY ID_CSTPIS"_s)
            ->OpenSQL(cdsPis);
        doNovo()
            ->Sql(u"SELECT ID_CSTCOFINS, (ID_CSTCOFINS || ' - ' || DESCRICAO) AS ROTULO FROM TB_CSTCOFINS "
                  "ORDER BY ID_CSTCOFINS"_s)
            ->OpenSQL(cdsCofins);
        doNovo()
            ->Sql(u"SELECT ID_CSTIPI, (ID_CSTIPI || ' - ' || DESCRICAO) AS ROTULO FROM TB_CSTIPI ORDER BY ID_CSTIPI"_s)
            ->OpenSQL(cdsIpi);
        doNovo()->Sql(u"SELECT * FROM TB_CFOP ORDER BY CFOP"_s)->OpenSQL(cdsCfop);
        const qint64 crt = doNovo()
                               ->Select(u"CRT"_s)
                               ->From(u"TB_EMPRESA"_s)
                               ->Where(u"ID_EMPRESA = :ID"_s)
                               ->ParamInteger(u"ID"_s, fIdEmpresaEmissora)
                               ->ToResultInteger();
        const bool simples = crt == 1 || crt == 4;
        doNovo()
            ->Sql(u"SELECT ID_CST, (ID_CST || ' - ' || DESCRICAO) AS ROTULO FROM TB_CST WHERE SIMPLES_NACIONAL IN "_s
                + (simples ? u"('S', 'A')"_s : u"('N', 'A')"_s) + u" ORDER BY SIMPLES_NACIONAL, ID_CST"_s)
            ->OpenSQL(cdsCstCsosn);
    }
}

// The UF goes into the text as a literal built by TSqlTexto::Literal for this database kind rather
// than as a parameter. An empty aUF lists every city.
void TdmDados::doFiltraCidade(const QString &aUF)
{
    QString sql = u"SELECT COD_IBGE, ID_UF, (DESCRICAO || ' - ' || ID_UF) AS DESCRICAO FROM TB_CIDADE"_s;
    if (!aUF.isEmpty())
        sql += u" WHERE ID_UF = "_s + TSqlTexto::Literal(fConexao->TipoBanco(), aUF);
    sql += u" ORDER BY DESCRICAO"_s;
    doNovo()->Sql(sql)->OpenSQL(cdsCidade);
}

// Exceptions thrown by Locate are rewrapped as EQuillon, so callers catch one type.
void TdmDados::doLocalizaEmissor()
{
    if (!cdsEmissores->Active() || cdsEmissores->IsEmpty())
        return;
    if (fIdEmpresaEmissora <= 0)
        throw EQuillon(u"Emissor não selecionado !"_s);
    bool achou = false;
    try {
        achou = cdsEmissores->Locate(u"ID_EMPRESA"_s, QVariant(fIdEmpresaEmissora));
    } catch (const std::exception &e) {
        throw EQuillon(QString::fromUtf8(e.what()));
    }
    if (!achou)
        throw EQuillon(u"Emissor não encontrado !"_s);
}

// ID_CODIGO, EXTIPI and TIPO together form the key of the IBPT list.
void TdmDados::doCarregaIBPT()
{
    doNovo()->Select(u"*"_s)->From(u"TB_IBPT"_s)->OrderAsc(u"DESCRICAO"_s)->OpenSQL(cdsIBPT);
    for (const char *chave : { "ID_CODIGO", "EXTIPI", "TIPO" })
        doMarcaChave(*cdsIBPT, QString::fromLatin1(chave));
}
