#pragma once

#include "Danfe.Opcoes.h"

#include <QString>

// The parts of the engine configuration that the program chooses per issuer but that the engine
// itself does not act on: the security-library choice (every choice runs on OpenSSL and libxml2 here,
// the Windows libraries do not exist on this platform), the layout version, the file-storage switches
// and the DANFE settings the printing operations read.

// Security library of the issuer column SSLLIB, in its order.
enum class TSSLLib : int
{
    libNone = 0,
    libOpenSSL,
    libCapicom,
    libCapicomDelphiSoap, // CAPICOM over the platform's SOAP client
    libWinCrypt,
    libCustom
};

enum class TSSLCryptLib : int
{
    cryNone = 0,
    cryOpenSSL,
    cryCapicom,
    cryWinCrypt
};

enum class TSSLHttpLib : int
{
    httpNone = 0,
    httpWinINet,
    httpWinHttp,
    httpOpenSSL,
    httpIndy
};

enum class TSSLXmlSignLib : int
{
    xsNone = 0,
    xsXmlSec,
    xsMsXml,
    xsMsXmlCapicom,
    xsLibXml2
};

// Layout version of the issuer column VERSAO_NFE, in its order.
enum class TVersaoDF : int
{
    ve200 = 0,
    ve300,
    ve310,
    ve400
};

enum class TModeloDF : int
{
    moNFe = 0,
    moNFCe
};

struct TConfiguracaoGeralNFe
{
    bool Salvar = false;
    TModeloDF ModeloDF = TModeloDF::moNFe;
    TVersaoDF VersaoDF = TVersaoDF::ve400;
    TSSLLib SSLLib = TSSLLib::libWinCrypt;
    TSSLCryptLib SSLCryptLib = TSSLCryptLib::cryWinCrypt;
    TSSLHttpLib SSLHttpLib = TSSLHttpLib::httpWinHttp;
    TSSLXmlSignLib SSLXmlSignLib = TSSLXmlSignLib::xsLibXml2;
    bool ExibirErroSchema = false;
    QString FormatoAlerta = QStringLiteral("TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.");

    // Choosing the library chooses the three underlying ones; libCustom leaves them as they are.
    void doDefineSSLLib(TSSLLib aLib)
    {
        SSLLib = aLib;
        switch (aLib) {
        case TSSLLib::libNone:
            doDefine(TSSLCryptLib::cryNone, TSSLHttpLib::httpNone, TSSLXmlSignLib::xsNone);
            break;
        case TSSLLib::libOpenSSL:
            doDefine(TSSLCryptLib::cryOpenSSL, TSSLHttpLib::httpOpenSSL, TSSLXmlSignLib::xsLibXml2);
            break;
        case TSSLLib::libCapicom:
            doDefine(TSSLCryptLib::cryCapicom, TSSLHttpLib::httpWinINet, TSSLXmlSignLib::xsMsXmlCapicom);
            break;
        case TSSLLib::libCapicomDelphiSoap:
            doDefine(TSSLCryptLib::cryCapicom, TSSLHttpLib::httpIndy, TSSLXmlSignLib::xsMsXmlCapicom);
            break;
        case TSSLLib::libWinCrypt:
            doDefine(TSSLCryptLib::cryWinCrypt, TSSLHttpLib::httpWinHttp, TSSLXmlSignLib::xsLibXml2);
            break;
        case TSSLLib::libCustom:
            break;
        }
    }

private:
    void doDefine(TSSLCryptLib aCrypt, TSSLHttpLib aHttp, TSSLXmlSignLib aXml)
    {
        SSLCryptLib = aCrypt;
        SSLHttpLib = aHttp;
        SSLXmlSignLib = aXml;
    }
};

// Where documents are kept. The engine acts on Salvar, SalvarEvento and the roots; the separation
// switches describe the folders it builds (<root>/<CNPJ>/NFe/<YYYYMM>/<kind>/).
struct TConfiguracaoArquivosNFe
{
    bool Salvar = false;
    bool SalvarEvento = false;
    bool AdicionarLiteral = false;
    bool EmissaoPathNFe = false;
    bool SepararPorCNPJ = false;
    bool SepararPorModelo = false;
    bool SepararPorMes = false;
    bool SepararPorAno = false;
    bool SepararPorDia = false;
    QString PathNFe;
    QString PathInu;
    QString PathEvento;
    QString PathSalvar;
    QString PathSchemas;
};

enum class TTipoDANFE : int
{
    tiRetrato = 0,
    tiPaisagem
};

enum class TExibeCampoPagamento : int
{
    eipNunca = 0,
    eipAdicionais,
    eipQuadro
};

// The DANFE settings for the working issuer: the renderer's options plus the files and folders the
// printing operations use.
struct TConfiguracaoDanfeNFe
{
    TConfiguracaoDanfeNFe()
    {
        Opcoes.margemInferior = 8;
        Opcoes.margemSuperior = 8;
        Opcoes.margemEsquerda = 6;
        Opcoes.margemDireita = 5.1;
    }

    TTipoDANFE TipoDANFE = TTipoDANFE::tiRetrato;
    QString ArquivoLayout; // DOCUMENTOS/REPORT/DANFeRetrato.fr3 or DANFePaisagem.fr3
    QString ArquivoLayoutEvento; // DOCUMENTOS/REPORT/EVENTOS.fr3
    QString ArquivoLayoutInutilizacao; // DOCUMENTOS/REPORT/INUTILIZACAO.fr3
    QString PathPDF; // DOCUMENTOS/PDF/
    TExibeCampoPagamento ExibeCampoDePagamento = TExibeCampoPagamento::eipNunca;
    TDanfeOpcoes Opcoes;
};

struct TConfiguracoesNFe
{
    TConfiguracaoGeralNFe Geral;
    TConfiguracaoArquivosNFe Arquivos;
    TConfiguracaoDanfeNFe Danfe;
};
