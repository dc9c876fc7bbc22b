#pragma once

#include "Mail.Envio.h"

#include <QString>
#include <QStringList>

#include <utility>

class TClientDataSet;

// The issuers (TB_EMPRESA). An issuer is never deleted once it has processed invoices, only
// inactivated, and nothing sets an issuer back to "ATIVO". The screens and quillon-ctl build a new
// row, validate and save it through the same operations here, so both refuse in the same words.
class TServiceEmissor
{
public:
    // The issuer list: every column plus LABEL (legal name - CNPJ), ordered by legal name; a
    // non-empty status keeps only issuers with it.
    static void doCarregarEmissores(TClientDataSet &aCDS, const QString &aStatus = QString());

    // The browse screen's search: every column, by the first 14 characters of the term in the CNPJ
    // or the whole term in the legal name (the term travels as a parameter); ordered by legal name.
    static void doConsultar(const QString &aTermo, TClientDataSet &aCDS);
    // Every column of one issuer; raises "Emissor não encontrado !" when there is no such row.
    static void doCarregaEmissor(qint64 aId, TClientDataSet &aCDS);
    // Whether another issuer than aId (0: any) has this CNPJ, status and street.
    static bool CnpjNesseEnderecoJaExiste(
        const QString &aCnpj, const QString &aStatus, qint64 aId, const QString &aEndereco);
    // Issuers with aStatus; all of them when it is empty.
    static qint64 ToCountEmissores(const QString &aStatus = QString());
    static void doInativarEmissor(qint64 aId);
    static void doExcluir(qint64 aId);
    // Invoices of the issuer that reached SEFAZ's books: authorised, cancelled or denied.
    static qint64 ToCountNfeProcessadas(qint64 aId);

    // The table's columns and no row in aCDS, then one new row with the defaults: a new issuer as
    // the screen's INCLUIR starts it, for callers without a browse screen.
    static void doNovoEmissor(TClientDataSet &aCDS);
    // Defaults of the new row aCDS stands on; the mail account comes from the settings file.
    static void doNovoRegistro(TClientDataSet &aCDS);
    // The save checks in their order; the first failure raises its message.
    static void doValidar(TClientDataSet &aCDS);
    // Validates and saves the current row (insert or edit state). A new row gets its key from the
    // database's own generator before the INSERT, so the caller reads it from ID_EMPRESA afterwards.
    static void doGravar(TClientDataSet &aCDS);

    // The mail test's checks before anything is sent, in their order: the Internet connection, then
    // server, user, password, port and the test address.
    static void doValidarTesteEmail(TClientDataSet &aCDS, const QString &aEmailTeste);
    // The mail test's one message to aEmailTeste through the account of the row: the sender by the relay
    // rule, the password in clear (raises EQuillon when this workstation cannot reveal it), SSL and TLS
    // from their columns, the extra authorities of the settings file. The checks above come first.
    static std::pair<TContaSmtp, TMensagemEmail> doMontarTesteEmail(
        const TClientDataSet &aCDS, const QString &aEmailTeste);

    // The names shown by the three drop-down lists; the position is what the column stores.
    static const QStringList &ListaSSLLib();
    static const QStringList &ListaSSLType();
    static const QStringList &ListaVersaoNfe();

    static constexpr int PADRAO_SSLLIB = 4; // libWinCrypt
    static constexpr int PADRAO_SSLTYPE = 5; // LT_TLSv1_2
    static constexpr int PADRAO_VERSAO_NFE = 3; // ve400

    static inline const QString ATIVO = QStringLiteral("ATIVO");
    static inline const QString INATIVO = QStringLiteral("INATIVO");
};
