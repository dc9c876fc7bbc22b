/*
 * Reads, validates and writes the issuer rows of TB_EMPRESA, each statement built on a fresh
 * dataset over the shared connection with every value passed as a parameter. The search turns the
 * typed term into a contains pattern whose wildcards are escaped for the database in use. A new
 * issuer is built by opening the columns with no row, appending one and filling defaults from
 * constants and the settings file. Saving validates first; an inserted row then gets its key from
 * the database's generator before the generic register save runs. The mail test checks the row's
 * account fields, then assembles an account and a message without sending anything.
 */
#include "Service.Emissor.h"

#include "DataModule.Dados.h"

#include "ClientDataSet.h"
#include "Conexao.Factory.h"
#include "Dataset.Factory.h"
#include "Helper.Constantes.h"
#include "Helper.Ini.h"
#include "Helper.SegredoBanco.h"
#include "Helper.System.h"
#include "Quillon.Erro.h"
#include "Service.Cadastro.h"
#include "Service.Geral.h"
#include "Sql.Texto.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {
const QString TABELA = u"TB_EMPRESA"_s;
const QString CHAVE = u"ID_EMPRESA"_s;

iConexaoPtr doConexao()
{
    // Every statement of this file goes through this one shared connection.
    return TFactoryConexao::ConexaoCompartilhada();
}

iDatasetPtr doNovo()
{
    return TFactoryDataset::New()->Connection(doConexao());
}

// The value of a "LIKE :P ESCAPE '!'" parameter matching the rows that contain the term as typed.
QString PadraoContem(const QString &aTermo)
{
    // Without a connection the factory's configured type decides, so the escaping still follows
    // the target database.
    const TTipoBanco tipo = doConexao() ? doConexao()->TipoBanco() : TFactoryConexao::TipoBanco();
    QString padrao;
    padrao.reserve(aTermo.size() + 8);
    // With '!' as the escape, "50%_x" becomes "%50!%!_x%"; on SQL Server a '[' is escaped too, as
    // it opens a character class there.
    for (const QChar c : aTermo) {
        // Firebird refuses the escape character before anything but a wildcard or itself.
        if (c == TSqlTexto::ESCAPE_LIKE || c == u'%' || c == u'_' || (tipo == tbSQLServer && c == u'['))
            padrao += TSqlTexto::ESCAPE_LIKE;
        padrao += c;
    }
    // The surrounding '%' make it a contains match anywhere in the column.
    return u'%' + padrao + u'%';
}

QString EscapeLike()
{
    // Appended after each LIKE so the database reads '!' in the pattern as the escape character.
    return u" ESCAPE '"_s + TSqlTexto::ESCAPE_LIKE + u'\'';
}

void doFormatoAliquota(TClientDataSet &aCDS)
{
    // FindField rather than FieldByName: a result without ALIQUOTA_SN is left alone instead of
    // raising.
    if (TField *aliquota = aCDS.FindField(u"ALIQUOTA_SN"_s))
        aliquota->setDisplayFormat(u"#0.00"_s);
}

bool IsVazio(TClientDataSet &aCDS, const QString &aCampo)
{
    // Trimmed, so a field holding only blanks counts as empty.
    return aCDS.FieldByName(aCampo).AsString().trimmed().isEmpty();
}

// The next key of TB_EMPRESA from the generator the database itself uses for rows inserted without
// one, so the row is saved with a key nobody else can take and the caller knows it. Rows written with
// their own keys (older versions, imports) leave the generator behind: never below the largest key.
qint64 ToProximoId()
{
    const iConexaoPtr conexao = doConexao();
    qint64 gerado = 0;
    // Firebird and PostgreSQL advance their own generators; any other database leaves gerado at 0,
    // so the result is simply the largest key plus one.
    switch (conexao ? conexao->TipoBanco() : TFactoryConexao::TipoBanco()) {
    case tbFirebird:
        gerado = doNovo()->Sql(u"SELECT NEXT VALUE FOR GEN_TB_EMPRESA FROM RDB$DATABASE"_s)->ToResultInteger();
        break;
    case tbPostgreSQL:
        gerado
            = doNovo()->Sql(u"SELECT nextval(pg_get_serial_sequence('tb_empresa', 'id_empresa'))"_s)->ToResultInteger();
        break;
    default:
        break;
    }
    // Worked example: generator 7 and largest key 12 give 13; generator 20 and largest key 12 give
    // 20.
    return std::max(gerado, TServiceGeral::doMaiorValorCampoInteiro(TABELA, CHAVE) + 1);
}
} // namespace

void TServiceEmissor::doCarregarEmissores(TClientDataSet &aCDS, const QString &aStatus)
{
    TdmDados::doConsultaEmissores(aCDS, aStatus);
}

void TServiceEmissor::doConsultar(const QString &aTermo, TClientDataSet &aCDS)
{
    const QString termo = TServiceCadastro::TermoLimpo(aTermo);
    auto ds = doNovo()->Select(u"*"_s)->From(TABELA);
    // An empty term adds no WHERE, so every issuer comes back.
    if (!termo.isEmpty())
        // Typed wide enough for the whole pattern: the column's own size would cut it.
        ds->Where(u"(CNPJ LIKE CAST(:CNPJ AS VARCHAR(2100))"_s + EscapeLike()
              + u" OR RAZAO_SOCIAL LIKE CAST(:RAZAO AS VARCHAR(2100))"_s + EscapeLike() + u')')
            ->ParamString(u"CNPJ"_s, PadraoContem(termo.left(14)))
            ->ParamString(u"RAZAO"_s, PadraoContem(termo));
    ds->OrderAsc(u"RAZAO_SOCIAL"_s)->OpenSQL(&aCDS);
    TServiceCadastro::doMarcaChave(aCDS, CHAVE);
    // "#0.00" shows two decimals, e.g. 4 as 4.00 and 0.5 as 0.50.
    doFormatoAliquota(aCDS);
}

void TServiceEmissor::doCarregaEmissor(qint64 aId, TClientDataSet &aCDS)
{
    doNovo()->Select(u"*"_s)->From(TABELA)->Where(u"ID_EMPRESA = :ID"_s)->ParamInteger(u"ID"_s, aId)->OpenSQL(&aCDS);
    // An unknown id raises rather than leaving an empty dataset, so callers that return stand on
    // the issuer's row.
    if (aCDS.IsEmpty())
        throw EQuillon(u"Emissor não encontrado !"_s);
    TServiceCadastro::doMarcaChave(aCDS, CHAVE);
    doFormatoAliquota(aCDS);
}

bool TServiceEmissor::CnpjNesseEnderecoJaExiste(
    const QString &aCnpj, const QString &aStatus, qint64 aId, const QString &aEndereco)
{
    auto ds = doNovo()->Select(u"COUNT(*)"_s)->From(TABELA);
    // A non-zero id leaves the row being edited out of the count, so it never collides with
    // itself; 0 excludes nothing.
    if (aId != 0)
        ds->Where(u"ID_EMPRESA <> :ID AND CNPJ = :CNPJ AND STATUS = :STATUS AND ENDERECO = :ENDERECO"_s)
            ->ParamInteger(u"ID"_s, aId);
    else
        ds->Where(u"CNPJ = :CNPJ AND STATUS = :STATUS AND ENDERECO = :ENDERECO"_s);
    // Bound after the branch because both WHERE texts use these three parameters.
    return ds->ParamString(u"CNPJ"_s, aCnpj)
               ->ParamString(u"STATUS"_s, aStatus)
               ->ParamString(u"ENDERECO"_s, aEndereco)
               ->ToResultInteger()
        > 0;
}

qint64 TServiceEmissor::ToCountEmissores(const QString &aStatus)
{
    auto ds = doNovo()->Select(u"COUNT(*)"_s)->From(TABELA);
    // An empty status adds no filter and counts every issuer.
    if (!aStatus.isEmpty())
        ds->Where(u"STATUS = :STATUS"_s)->ParamString(u"STATUS"_s, aStatus);
    return ds->ToResultInteger();
}

void TServiceEmissor::doInativarEmissor(qint64 aId)
{
    // Only STATUS changes; the row and anything that refers to it stay in place.
    doNovo()
        ->Sql(u"UPDATE TB_EMPRESA SET STATUS = :STATUS WHERE ID_EMPRESA = :ID"_s)
        ->ParamString(u"STATUS"_s, INATIVO)
        ->ParamInteger(u"ID"_s, aId)
        ->ExecSQL();
}

void TServiceEmissor::doExcluir(qint64 aId)
{
    TServiceCadastro::doExcluir(TABELA, CHAVE, u"ID"_s, QVariant(aId));
}

qint64 TServiceEmissor::ToCountNfeProcessadas(qint64 aId)
{
    // Situation codes travel as parameters: E authorised, C cancelled, D denied.
    return doNovo()
        ->Select(u"COUNT(*)"_s)
        ->From(u"TB_NFE"_s)
        ->Where(u"ID_EMPRESA = :ID AND SITUACAO IN (:AUTORIZADA, :CANCELADA, :DENEGADA)"_s)
        ->ParamInteger(u"ID"_s, aId)
        ->ParamString(u"AUTORIZADA"_s, u"E"_s)
        ->ParamString(u"CANCELADA"_s, u"C"_s)
        ->ParamString(u"DENEGADA"_s, u"D"_s)
        ->ToResultInteger();
}

void TServiceEmissor::doNovoEmissor(TClientDataSet &aCDS)
{
    // Keys start at 1: this brings the columns and no row.
    doNovo()->Select(u"*"_s)->From(TABELA)->Where(u"ID_EMPRESA = :ID"_s)->ParamInteger(u"ID"_s, -1)->OpenSQL(&aCDS);
    TServiceCadastro::doMarcaChave(aCDS, CHAVE);
    doFormatoAliquota(aCDS);
    // The appended row puts the dataset in insert state, which doNovoRegistro needs before it
    // writes the fields.
    aCDS.Append();
    doNovoRegistro(aCDS);
}

void TServiceEmissor::doNovoRegistro(TClientDataSet &aCDS)
{
    auto campo = [&aCDS](const QString &aNome) -> TField & { return aCDS.FieldByName(aNome); };
    campo(u"DANFE_ORIENTACAO"_s).setAsString(u"R"_s);
    campo(u"WS_TIPO_AMBIENTE"_s).setAsString(u"P"_s);
    campo(u"NUMERO_NOTA"_s).setAsInteger(0);
    campo(u"SERIE"_s).setAsInteger(1);
    campo(u"SERIE_INICIAL"_s).setAsInteger(0);
    campo(u"TIPO_ENVIO"_s).setAsString(u"1"_s);
    campo(u"SMTP_SERVIDOR"_s).setAsString(THelperIni::doLeStringPadrao(Ini::PARAMETROS, Ini::SMTP_HOST));
    campo(u"SMTP_PORTA"_s).setAsString(THelperIni::doLeStringPadrao(Ini::PARAMETROS, Ini::SMTP_PORTA));
    campo(u"SMTP_USUARIO"_s).setAsString(THelperIni::doLeStringPadrao(Ini::PARAMETROS, Ini::SMTP_USUARIO));
    // The password is read on its own because its reader can raise EQuillon, unlike the defaulted
    // reads above.
    QString senha;
    try {
        senha = THelperIni::doLeString(Ini::PARAMETROS, Ini::SMTP_KEY);
    } catch (const EQuillon &) {
        // A key protected for another Windows user cannot be read here: the new issuer then starts
        // without a mail password, as when the key is absent, rather than not at all.
    }
    campo(u"SMTP_SENHA"_s).setAsString(senha);
    campo(u"SMTP_TLS"_s).setAsString(THelperIni::doLeStringPadrao(Ini::PARAMETROS, Ini::SMTP_TLS));
    campo(u"SMTP_SSL"_s).setAsString(THelperIni::doLeStringPadrao(Ini::PARAMETROS, Ini::SMTP_SSL));
    campo(u"TIMEOUT"_s).setAsInteger(30000);
    campo(u"AGUARDA_RETORNO"_s).setAsInteger(3000);
    campo(u"NUMERO_TENTATIVAS"_s).setAsInteger(3);
    campo(u"INTERVALO_TENTATIVAS"_s).setAsInteger(3000);
    campo(u"EMISSOR_PADRAO"_s).setAsInteger(0);
    // Positions in the lists below: 4 is libWinCrypt, 5 is LT_TLSv1_2 and 3 is ve400.
    campo(u"SSLLIB"_s).setAsInteger(PADRAO_SSLLIB);
    campo(u"SSLTYPE"_s).setAsInteger(PADRAO_SSLTYPE);
    campo(u"VERSAO_NFE"_s).setAsInteger(PADRAO_VERSAO_NFE);
    campo(u"ALIQUOTA_SN"_s).setAsFloat(0);
}

void TServiceEmissor::doValidar(TClientDataSet &aCDS)
{
    // The checks run in this order and the first failure raises, so the user sees one message at a
    // time.
    if (IsVazio(aCDS, u"RAZAO_SOCIAL"_s))
        throw EQuillon(u"Informe a RAZAO SOCIAL !"_s);
    // Letters count: an alphanumeric CNPJ has fourteen characters as well.
    const qsizetype tamanho = THelperSystem::ToDocumento(aCDS.FieldByName(u"CNPJ"_s).AsString()).size();
    // 14 characters for a CNPJ, 11 for a CPF; any other length raises.
    if (tamanho != 14 && tamanho != 11)
        throw EQuillon(u"CNPJ/CPF deve possuir 14 ou 11 dígitos !"_s);
    if (aCDS.FieldByName(u"CRT"_s).IsNull())
        throw EQuillon(u"Informe o CRT do Emissor !"_s);
    if (IsVazio(aCDS, u"CIDADE"_s))
        throw EQuillon(u"Informe o código IBGE !"_s);
    // Two active issuers may share a CNPJ only at different streets; an inactive one never blocks.
    const qint64 id = aCDS.FieldByName(CHAVE).IsNull() ? 0 : aCDS.FieldByName(CHAVE).AsLargeInt();
    // Compared against ATIVO whatever the row's own status is.
    if (CnpjNesseEnderecoJaExiste(
            aCDS.FieldByName(u"CNPJ"_s).AsString(), ATIVO, id < 0 ? 0 : id, aCDS.FieldByName(u"ENDERECO"_s).AsString()))
        throw EQuillon(u"CNPJ/CPF e Endereço já existe como Emissor \"ATIVO\" !"_s);
}

void TServiceEmissor::doGravar(TClientDataSet &aCDS)
{
    doValidar(aCDS);
    // Only an inserted row gets a key here; an edited row keeps its own, and the key is set before
    // the save so the INSERT carries it and the caller can read it.
    if (aCDS.State() == dsInsert)
        aCDS.FieldByName(CHAVE).setAsLargeInt(ToProximoId());
    TServiceCadastro::doGravar(TABELA, CHAVE, TServiceCadastro::rcNatural, aCDS);
}

void TServiceEmissor::doValidarTesteEmail(TClientDataSet &aCDS, const QString &aEmailTeste)
{
    // The connection is checked first, so an offline machine reports that before any field
    // problem.
    if (!THelperSystem::IsPossuiInternet())
        throw EQuillon(u"Não existe Conexão com a Internet !"_s);
    if (IsVazio(aCDS, u"SMTP_SERVIDOR"_s))
        throw EQuillon(u"Informe o endereço do servidor SMTP !"_s);
    if (IsVazio(aCDS, u"SMTP_USUARIO"_s))
        throw EQuillon(u"Informe o usuário da conta de e-mail!"_s);
    // Checked without trimming, so a password made of spaces passes.
    if (aCDS.FieldByName(u"SMTP_SENHA"_s).AsString().isEmpty())
        throw EQuillon(u"Informe a senha da conta de e-mail!"_s);
    if (IsVazio(aCDS, u"SMTP_PORTA"_s))
        throw EQuillon(u"Informe a porta do servidor SMTP!"_s);
    if (aEmailTeste.trimmed().isEmpty())
        throw EQuillon(u"Informe a e-mail de teste !"_s);
}

std::pair<TContaSmtp, TMensagemEmail> TServiceEmissor::doMontarTesteEmail(
    const TClientDataSet &aCDS, const QString &aEmailTeste)
{
    // Trimmed before parsing: " 587 " gives 587, while "abc", "0" or "70000" raise with the text
    // as typed.
    const QString portaTexto = aCDS.FieldByName(u"SMTP_PORTA"_s).AsString().trimmed();
    bool ok = false;
    const int porta = portaTexto.toInt(&ok);
    if (!ok || porta <= 0 || porta > 65535)
        throw EQuillon(
            u"A porta do servidor SMTP \"%1\" não é válida: informe um número entre 1 e 65535."_s.arg(portaTexto));
    TContaSmtp conta;
    conta.Servidor = aCDS.FieldByName(u"SMTP_SERVIDOR"_s).AsString().trimmed();
    conta.Porta = porta;
    conta.Usuario = aCDS.FieldByName(u"SMTP_USUARIO"_s).AsString().trimmed();
    // The column holds the stored form; doSenhaClara turns it into clear text and may raise on
    // this workstation.
    conta.Senha = THelperSegredoBanco::doSenhaClara(u"SMTP_SENHA", aCDS.FieldByName(u"SMTP_SENHA"_s).AsString());
    // Only the exact value "T" turns SSL or TLS on; empty or any other text leaves it off.
    conta.SSL = aCDS.FieldByName(u"SMTP_SSL"_s).AsString() == u"T"_s;
    conta.TLS = aCDS.FieldByName(u"SMTP_TLS"_s).AsString() == u"T"_s;
    conta.CaAdicional = THelperIni::doLeStringPadrao(Ini::PARAMETROS, Ini::SMTP_CA_ADICIONAL).trimmed();

    TMensagemEmail msg;
    // The sender comes from the account's server and user together with the settings' host and
    // relay sender.
    msg.RemetenteEndereco = TFiscalMail::doRemetente(conta.Servidor, conta.Usuario,
        THelperIni::doLeStringPadrao(Ini::PARAMETROS, Ini::SMTP_HOST),
        THelperIni::doLeStringPadrao(Ini::PARAMETROS, Ini::SMTP_REMETENTE_RELAY));
    msg.RemetenteNome = u"Quillon"_s;
    msg.Para = { aEmailTeste.trimmed() };
    msg.Assunto = u"Teste configuração de E-mail NF-e"_s;
    msg.CorpoHtml = u"<h1>Mensagem de Teste enviada pelo Sistema</h1>"_s;
    return { conta, msg };
}

const QStringList &TServiceEmissor::ListaSSLLib()
{
    // The index is what the column stores and what the PADRAO constants point at: reordering
    // changes the meaning of saved rows.
    static const QStringList lista = { u"libNone"_s, u"libOpenSSL"_s, u"libCapicom"_s, u"libCapicomDelphiSoap"_s,
        u"libWinCrypt"_s, u"libCustom"_s };
    return lista;
}

const QStringList &TServiceEmissor::ListaSSLType()
{
    static const QStringList lista = { u"LT_all"_s, u"LT_SSLv2"_s, u"LT_SSLv3"_s, u"LT_TLSv1"_s, u"LT_TLSv1_1"_s,
        u"LT_TLSv1_2"_s, u"LT_TLSv1_3"_s, u"LT_SSHv2"_s };
    return lista;
}

const QStringList &TServiceEmissor::ListaVersaoNfe()
{
    // Same rule: VERSAO_NFE stores the position, so ve400 must stay at 3.
    static const QStringList lista = { u"ve200"_s, u"ve300"_s, u"ve310"_s, u"ve400"_s };
    return lista;
}
