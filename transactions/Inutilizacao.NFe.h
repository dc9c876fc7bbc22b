#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

class TClientDataSet;
class TdmNFe;

// The working issuer's registered disablements (TB_NFE_INUTILIZACAO). Rows are only ever inserted: a
// range SEFAZ registered is final. Bound parameters on the shared connection.
class TServiceNfeInutilizacao
{
public:
    // The issuer's rows, newest receipt first, with the justification also as JUSTIFICATIVA1 (text).
    static void doConsultaInutilizacao(TClientDataSet &aCds);
    // Inserts one registered range; raises "[GRAVAR INUTILIZAÇÃO NUMERAÇÃO] " + the database message.
    static void doGravarInutilizacao(int aAno, int aNumInicial, int aNumFinal, int aSerie, const QString &aProtocolo,
        const QDateTime &aDhRecbto, const QString &aJustificativa, const QString &aXml, const QString &aAmbiente);
    static int doQtdeNfeInutilizacao();
    // The numbers in [aNumInicial, aNumFinal] that a stored invoice of the issuer holds in that series and
    // environment, ascending.
    static QList<int> doNumerosUsados(const QString &aAmbiente, int aSerie, int aNumInicial, int aNumFinal);
};

// What a registered disablement left: SEFAZ's protocol and receipt, and the ProcInutNFe stored.
struct TResultadoInutilizacao
{
    int CStat = 0;
    QString Motivo;
    QString Protocolo;
    QDateTime DhRecbto;
    QString Xml;
};

// Declares a range of invoice numbers void at SEFAZ and keeps the record. A range holding a number that
// one of the issuer's stored invoices already uses is refused before anything is sent: the authoriser
// may accept it, and a disabled number that belongs to an issued invoice is a fiscal error.
// Windows are never shown here: progress goes to the data module's status hooks, the success alert
// through OnAlerta.
class TFluxoInutilizacaoNFe
{
public:
    explicit TFluxoInutilizacaoNFe(TdmNFe &aDm);

    std::function<void(const QString &aTitulo, const QString &aTexto)> OnAlerta;
    // The engine's configuration; when empty, the data module's own.
    std::function<void()> PassoConfigura;

    // The entry checks of the screen, in their order; empty when the entry may be sent.
    static QString doVerificaEntrada(int aAno, int aSerie, int aNumInicial, int aNumFinal, const QString &aMotivo);
    // The refusal of a range with numbers already used by stored invoices; empty when there is none.
    static QString doVerificaNumerosUsados(const QString &aAmbiente, int aSerie, int aNumInicial, int aNumFinal);

    // Sends the range (year as typed, four digits) and stores it when SEFAZ registers it (102). Any
    // failure, SEFAZ's 563 and rejections included, stores nothing and is raised as
    // "[INUTILIZAÇÃO NF-E]\r\n" + its text.
    TResultadoInutilizacao doAutorizarInutilizacao(
        int aSerie, int aAno, const QString &aJustificativa, const QString &aAmbiente, int aNumInicial, int aNumFinal);

private:
    TdmNFe &m_dm;
};
