#pragma once

#include <QHash>
#include <QString>

// Emission type of the engine configuration, in the order of the issuer column TIPO_ENVIO minus 1.
enum class TFormaEmissao : int
{
    teNormal = 0,
    teContingencia,
    teSCAN,
    teDPEC,
    teFSDA,
    teSVCAN,
    teSVCRS,
    teSVCSP,
    teOffLine
};

// The six SEFAZ services the program calls.
enum class TServicoNFe
{
    StatusServico,
    Autorizacao,
    RetAutorizacao,
    ConsultaProtocolo,
    Inutilizacao,
    RecepcaoEvento
};

// Where and how one service is called: address, WSDL namespace of nfeDadosMsg and SOAP action
// (empty when the table says "*").
struct TServicoEndereco
{
    QString url;
    QString wsdl;
    QString soapAction;
    QString secao; // the section the address was found in, after redirections
};

// The table of the authorisers' addresses: an INI text compiled into the program ("FiscalNFeServicos"),
// which a file of the same format may override section by section.
class TWebServicesServicos
{
public:
    static const QString NomeRecurso; // "FiscalNFeServicos"
    static const QString ArquivoSobreposicao; // "FiscalNFeServicos.ini", in the installation folder

    // The compiled table with FiscalNFeServicos.ini of the installation folder laid over it.
    static TWebServicesServicos Padrao();

    // Reads an INI text; sections present in it replace sections of the same name.
    void doCarregaTexto(const QByteArray &aTexto);
    // Lays a file of the same format over the table; raises EQuillon when it cannot be read.
    void doSobrepoeArquivo(const QString &aArquivo);

    bool IsSecaoExiste(const QString &aSecao) const;
    QString Valor(const QString &aSecao, const QString &aChave) const;

    // Authoriser name for the state and emission type ("SVC-AN", "SVC-RS" or the state).
    static QString Autorizador(const QString &aUF, TFormaEmissao aFormaEmissao);

    // The contingency emission type of a state (teSVCAN or teSVCRS), from the section NFe_Contingencia;
    // raises EQuillon when the table names none for it.
    TFormaEmissao FormaContingencia(const QString &aUF) const;

    // The resolution before every call. aModelo "NFe"; aProducao selects _P or _H.
    TServicoEndereco doResolve(const QString &aModelo, const QString &aUF, TFormaEmissao aFormaEmissao, bool aProducao,
        TServicoNFe aServico, const QString &aVersao = QStringLiteral("4.00")) const;

    // Fixed names of a service: the key prefix in the table, the WSDL service name, the operation and
    // the request root.
    static QString ChaveServico(TServicoNFe aServico);
    static QString NomeServico(TServicoNFe aServico);
    static QString Operacao(TServicoNFe aServico);
    static QString RaizPedido(TServicoNFe aServico);

private:
    // section (lower case) -> key (lower case) -> value
    QHash<QString, QHash<QString, QString>> m_secoes;
};
