#pragma once

#include "NFe.NotasFiscais.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// One event of an NF-e as it goes into its document: everything already resolved (the issuer, the
// organ, the sequence, the date-time, the protocol of a cancellation).
struct TDadosEventoNFe
{
    int tpEvento = 110111;
    int cOrgao = 0;
    int tpAmb = 2;
    QString CNPJ; // 11 characters: written as CPF
    QString chNFe;
    QDateTime dhEvento;
    int nSeqEvento = 1;
    // cancellation
    QString nProt;
    QString xJust;
    // correction letter
    QString xCorrecao;
};

// The event documents: evento (infEvento with its detEvento, signed on infEvento by the signer) and
// the envEvento batch that carries the signed ones. Text fields follow the NF-e writer's text rules.
class TEventoNFeXML
{
public:
    static constexpr int teCancelamento = 110111;
    static constexpr int teCCe = 110110;
    static inline const char *const VERSAO = "1.00";

    // "ID" + type (6 digits) + key + sequence (2 digits).
    static QString Id(int aTpEvento, const QString &aChNFe, int aNSeqEvento);
    // "Carta de Correcao" for a correction letter, "Cancelamento" otherwise.
    static QString Descricao(int aTpEvento);
    // The conditions-of-use text of the correction letter, fixed by the standard.
    static QString TextoCondicaoUsoCCe();
    // The schema of the event type's detEvento; empty for a type without one.
    static QString SchemaDetalhe(int aTpEvento);

    // <evento xmlns versao="1.00"><infEvento Id=...>...</infEvento></evento>, unsigned.
    static QByteArray Gerar(const TDadosEventoNFe &aEvento, const TConfiguracaoXML &aConfig);
    // The detEvento element alone; with aNamespace it carries the NF-e namespace so that it can be
    // checked against its type's schema on its own.
    static QByteArray GerarDetalhe(
        const TDadosEventoNFe &aEvento, const TConfiguracaoXML &aConfig, bool aNamespace = false);
    // <envEvento xmlns versao="1.00"><idLote>..</idLote> + the signed evento elements + </envEvento>.
    static QByteArray GerarLote(qint64 aIdLote, const QList<QByteArray> &aEventosAssinados);
};
