#pragma once

#include "NFe.Modelo.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

// Switches of the engine that change the written XML.
struct TConfiguracaoXML
{
    enum class TForcarGerarTag
    {
        Nunca,
        SomenteProducao,
        Sempre
    };

    bool RetirarAcentos = true;
    bool RetirarEspacos = true;
    QString QuebradeLinha = QStringLiteral("|");
    QString FormatoAlerta = QStringLiteral("[ %TAGNIVEL%%TAG% ]   %DESCRICAO% - %MSG%");
    bool CamposFatObrigatorios = true;
    // The retained-ST values of ICMS are written even when zero (avoids rejection 938).
    TForcarGerarTag ForcarGerarTagRejeicao938 = TForcarGerarTag::SomenteProducao;
    // nfeProc: the protocol's digVal must equal the document's DigestValue.
    bool ValidarDigest = true;
    // Folder with nfe_v4.00.xsd; empty: TSchemasNFe::PastaValidacao().
    QString PathSchemas;
    // After signing, write the signed XML as <key>-nfe.xml into PathNFe.
    bool SalvarArquivos = false;
    QString PathNFe;
};

// One document of the list with its texts.
class TNotaFiscal
{
public:
    TNFe NFe;
    QString XMLOriginal; // generated, then signed, then the nfeProc: the text the program stores
    QString XMLAssinado;
    QString NomeArq;
    QString Alertas; // one warning per line
    QString ErroValidacao;
    QString ErroValidacaoCompleto;

    // The 44 digits of infNFe's Id.
    QString NumID() const;
    // "<key>-nfe.xml"
    QString NomeArquivo() const;

    // Builds the key (drawing cNF only when missing) and the XML; sets XMLOriginal and Alertas.
    void GerarXML(const TConfiguracaoXML &aConfig);
    // Schema check of XMLAssinado (or XMLOriginal when unsigned); fills ErroValidacao and
    // ErroValidacaoCompleto and raises EQuillon with the complete text on failure.
    void Validar(const TConfiguracaoXML &aConfig);
    // Reads Signature (URI, DigestValue, SignatureValue, X509Certificate) from aXMLAssinado and
    // takes it as this entry's signed text.
    void doDefineXMLAssinado(const QString &aXMLAssinado);
    // Attaches the authorisation protocol (the protNFe element exactly as received): checks the
    // digest when asked, fills procNFe and makes the nfeProc the entry's XMLOriginal, which it
    // returns. Raises EQuillon "DigestValue do documento <key> não confere." on a mismatch.
    QString doAnexarProtocolo(const QString &aProtNFe, bool aValidarDigest = true);
};

// The engine's list of documents; the program always works with entry 0.
class TNotasFiscais
{
public:
    // Signs the XML of one document (the signer of infNFe); returns the signed text.
    using TAssinador = std::function<QString(const QString &aXML, const TNFe &aNFe)>;

    TConfiguracaoXML Configuracoes;

    TNotaFiscal &Add();
    void Clear();
    int Count() const;
    TNotaFiscal &Items(int aIndice);
    const TNotaFiscal &Items(int aIndice) const;
    TNotaFiscal &operator[](int aIndice) { return Items(aIndice); }

    // Key and XML of every entry.
    void GerarNFe();
    // Generates and signs every entry with aAssinador; reads the Signature back; writes
    // <key>-nfe.xml into PathNFe when SalvarArquivos is on.
    void Assinar(const TAssinador &aAssinador);
    // Schema check of every entry; raises on the first failure.
    void Validar();

    // Replaces the list with one entry read from a plain NFe or an nfeProc. The text is kept as
    // XMLOriginal (and XMLAssinado when signed) untouched. False when it is not an NF-e.
    bool LoadFromString(const QString &aXML);
    bool LoadFromFile(const QString &aCaminho);
    // Writes each entry's XMLOriginal (generated first when empty) to the folder and file name
    // in aCaminho (atomically).
    void GravarXML(const QString &aCaminho);

private:
    QList<std::shared_ptr<TNotaFiscal>> m_itens;
};
