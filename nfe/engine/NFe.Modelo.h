#pragma once

// The NF-e document model, layout 4.00. Members carry the tag names of the published layout so
// that filling code reads like the layout itself (ide.natOp, emit.CRT, det[i].prod.vProd,
// total.ICMSTot.vNF).
//
// Conventions:
//  - decimal values are double; 0 means "not informed" for optional fields (the writer omits
//    them) and is written with the field's decimals for required ones;
//  - integer codes that the layout allows to be absent use -1 for "not informed";
//  - a CNPJ or CPF that the layout offers as a choice is one member `CNPJCPF`: 14 digits are
//    written as <CNPJ>, anything shorter as <CPF>;
//  - dates (QDate) and date-times (QDateTime) that are invalid count as empty.
// `emit` is a member name: the build defines QT_NO_KEYWORDS, as every Quillon target does.

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// ---------------------------------------------------------------------------------------------
// ide

struct TRefNF // refNF: model 1/1A paper invoice
{
    int cUF = 0;
    QString AAMM;
    QString CNPJ;
    QString mod = QStringLiteral("01");
    int serie = 0;
    int nNF = 0;
};

struct TRefNFP // refNFP: rural producer invoice
{
    int cUF = 0;
    QString AAMM;
    QString CNPJCPF;
    QString IE;
    QString mod = QStringLiteral("04");
    int serie = 0;
    int nNF = 0;
};

struct TRefECF // refECF: fiscal coupon
{
    QString mod; // "2B", "2C", "2D"
    int nECF = 0;
    int nCOO = 0;
};

// One referenced document: the first filled alternative is written (refNFe, refNF, refNFP,
// refCTe, refECF).
struct TNFref
{
    QString refNFe;
    TRefNF refNF;
    TRefNFP refNFP;
    QString refCTe;
    TRefECF refECF;
};

struct TIde
{
    int cUF = 0; // IBGE code of the issuer's state
    int cNF = 0; // numeric code; 0 or -1: drawn when the key is built
    QString natOp;
    int indPag = -1; // kept for callers of older layouts; layout 4.00 carries it in detPag
    int mod = 55;
    int serie = 0;
    int nNF = 0;
    QDateTime dhEmi;
    QDateTime dhSaiEnt;
    int tpNF = 1; // 0 entry, 1 exit
    int idDest = 1; // 1 internal, 2 interstate, 3 foreign
    int cMunFG = 0;
    int tpImp = 1;
    int tpEmis = 1;
    int cDV = 0; // set by the key computation
    int tpAmb = 2; // 1 production, 2 homologation
    int finNFe = 1; // 1 normal, 2 complementary, 3 adjustment, 4 return
    int indFinal = 0;
    int indPres = 0;
    int indIntermed = -1; // -1: not written
    int procEmi = 0;
    QString verProc;
    QDateTime dhCont; // contingency entry: written together with xJust
    QString xJust;
    QList<TNFref> NFref;
};

// ---------------------------------------------------------------------------------------------
// parties and places

struct TEndereco // enderEmit, enderDest
{
    QString xLgr;
    QString nro;
    QString xCpl;
    QString xBairro;
    int cMun = 0;
    QString xMun;
    QString UF;
    int CEP = 0; // written with 8 digits
    int cPais = 1058;
    QString xPais = QStringLiteral("BRASIL");
    QString fone;
};

struct TEmit
{
    QString CNPJCPF;
    QString xNome;
    QString xFant;
    TEndereco enderEmit;
    QString IE;
    QString IEST;
    QString IM;
    QString CNAE;
    int CRT = 3; // 1 Simples Nacional, 2 Simples over the limit, 3 normal regime, 4 MEI
};

struct TAvulsa // written when CNPJ is not blank
{
    QString CNPJ;
    QString xOrgao;
    QString matr;
    QString xAgente;
    QString fone;
    QString UF;
    QString nDAR;
    QDate dEmi;
    double vDAR = 0;
    QString repEmi;
    QDate dPag;
};

struct TDest
{
    QString CNPJCPF;
    QString idEstrangeiro;
    QString xNome;
    TEndereco enderDest;
    int indIEDest = 9; // 1 contributor, 2 exempt, 9 not a contributor
    QString IE;
    QString ISUF;
    QString IM;
    QString email;
};

struct TLocal // retirada, entrega: written when xLgr is not blank
{
    QString CNPJCPF;
    QString xNome;
    QString xLgr;
    QString nro;
    QString xCpl;
    QString xBairro;
    int cMun = 0;
    QString xMun;
    QString UF;
    int CEP = 0;
    int cPais = 1058;
    QString xPais = QStringLiteral("BRASIL");
    QString fone;
    QString email;
    QString IE;
};

struct TAutXML
{
    QString CNPJCPF;
};

// ---------------------------------------------------------------------------------------------
// det / prod

struct TAdi
{
    int nAdicao = 0;
    int nSeqAdic = 0;
    QString cFabricante;
    double vDescDI = 0;
    QString nDraw;
};

struct TDI
{
    QString nDI;
    QDate dDI;
    QString xLocDesemb;
    QString UFDesemb;
    QDate dDesemb;
    int tpViaTransp = 1;
    double vAFRMM = 0;
    int tpIntermedio = 1;
    QString CNPJ;
    QString UFTerceiro;
    QString cExportador;
    QList<TAdi> adi;
};

struct TDetExport
{
    QString nDraw;
    QString nRE; // exportInd, written when chNFe is not blank
    QString chNFe;
    double qExport = 0;
};

struct TRastro
{
    QString nLote;
    double qLote = 0;
    QDate dFab;
    QDate dVal;
    QString cAgreg;
};

struct TVeicProd // new vehicle, written when chassi is not blank
{
    int tpOp = 0; // 1 dealer sale, 2 direct billing, 3 direct sale, 0 others
    QString chassi;
    QString cCor;
    QString xCor;
    QString pot;
    QString cilin;
    QString pesoL;
    QString pesoB;
    QString nSerie;
    QString tpComb;
    QString nMotor;
    QString CMT;
    QString dist;
    int anoMod = 0;
    int anoFab = 0;
    QString tpPint;
    int tpVeic = 0;
    int espVeic = 0;
    QString VIN; // "R" or "N"
    int condVeic = 1;
    int cMod = 0;
    int cCorDENATRAN = 0;
    int lota = 0;
    int tpRest = 0;
};

struct TArma
{
    int tpArma = 0;
    QString nSerie;
    QString nCano;
    QString descr;
};

struct TMed // written when cProdANVISA is not blank
{
    QString cProdANVISA;
    QString xMotivoIsencao;
    double vPMC = 0;
};

struct TCIDE // written when any value is above 0
{
    double qBCProd = 0;
    double vAliqProd = 0;
    double vCIDE = 0;
};

struct TEncerrante // written when nBico is above 0
{
    int nBico = 0;
    int nBomba = 0;
    int nTanque = 0;
    double vEncIni = 0;
    double vEncFin = 0;
};

struct TComb // written when cProdANP is not blank
{
    QString cProdANP;
    QString descANP;
    double pGLP = 0;
    double pGNn = 0;
    double pGNi = 0;
    double vPart = 0;
    QString CODIF;
    double qTemp = 0;
    QString UFCons;
    TCIDE CIDE;
    TEncerrante encerrante;
};

struct TProd
{
    QString cProd;
    QString cEAN = QStringLiteral("SEM GTIN");
    QString cBarra;
    QString xProd;
    QString NCM;
    QStringList NVE;
    QString CEST;
    QString indEscala; // "S", "N" or empty
    QString CNPJFab;
    QString cBenef;
    QString EXTIPI;
    QString CFOP;
    QString uCom;
    double qCom = 0;
    double vUnCom = 0;
    double vProd = 0;
    QString cEANTrib = QStringLiteral("SEM GTIN");
    QString cBarraTrib;
    QString uTrib;
    double qTrib = 0;
    double vUnTrib = 0;
    double vFrete = 0;
    double vSeg = 0;
    double vDesc = 0;
    double vOutro = 0;
    int indTot = 1;
    QList<TDI> DI;
    QList<TDetExport> detExport;
    QString xPed;
    QString nItemPed;
    QString nFCI;
    QList<TRastro> rastro;
    // At most one of the specific-product groups is written, the first filled of: veicProd, med,
    // arma, comb, nRECOPI.
    TVeicProd veicProd;
    TMed med;
    QList<TArma> arma;
    TComb comb;
    QString nRECOPI;
};

// ---------------------------------------------------------------------------------------------
// det / imposto

// One ICMS group carrying the fields of every group of the choice. The written group follows
// from CST (normal regime) or CSOSN (Simples Nacional, when CSOSN is not blank):
//   CST 00,02,10,15,20,30,40,41,50,51,53,60,61,70,90 -> ICMS00 ... ICMS90 (40, 41, 50 -> ICMS40);
//   CST 10 or 90 with Partilha -> ICMSPart; CST 41 or 60 with Repasse -> ICMSST;
//   CSOSN 101; 102,103,300,400 -> ICMSSN102; 201; 202,203 -> ICMSSN202; 500; 900.
struct TICMS
{
    int orig = 0;
    QString CST;
    QString CSOSN;
    bool Partilha = false; // ICMSPart: operation share between states
    bool Repasse = false; // ICMSST: ST withheld earlier passed on to the destination state

    int modBC = 3;
    double pRedBC = 0;
    QString cBenefRBC;
    double vBC = 0;
    double pICMS = 0;
    double vICMS = 0;
    double vICMSOp = 0;
    double pDif = 0;
    double vICMSDif = 0;

    double vBCFCP = 0;
    double pFCP = 0;
    double vFCP = 0;
    double pFCPDif = 0;
    double vFCPDif = 0;
    double vFCPEfet = 0;

    int modBCST = 4;
    double pMVAST = 0;
    double pRedBCST = 0;
    double vBCST = 0;
    double pICMSST = 0;
    double vICMSST = 0;
    double vBCFCPST = 0;
    double pFCPST = 0;
    double vFCPST = 0;

    double vICMSDeson = 0;
    int motDesICMS = 0;
    double vICMSSTDeson = 0;
    int motDesICMSST = 0;

    // ST withheld earlier (CST 60, CSOSN 500, ICMSST)
    double vBCSTRet = 0;
    double pST = 0;
    double vICMSSubstituto = 0;
    double vICMSSTRet = 0;
    double vBCFCPSTRet = 0;
    double pFCPSTRet = 0;
    double vFCPSTRet = 0;
    double pRedBCEfet = 0;
    double vBCEfet = 0;
    double pICMSEfet = 0;
    double vICMSEfet = 0;

    // ICMSPart
    double pBCOp = 0;
    QString UFST;
    // ICMSST
    double vBCSTDest = 0;
    double vICMSSTDest = 0;

    // Simples Nacional credit
    double pCredSN = 0;
    double vCredICMSSN = 0;

    // Monophasic fuel ICMS (CST 02, 15, 53, 61)
    double qBCMono = 0;
    double adRemICMS = 0;
    double vICMSMono = 0;
    double qBCMonoReten = 0;
    double adRemICMSReten = 0;
    double vICMSMonoReten = 0;
    double pRedAdRem = 0;
    int motRedAdRem = -1;
    double vICMSMonoOp = 0;
    double vICMSMonoDif = 0;
    double qBCMonoRet = 0;
    double adRemICMSRet = 0;
    double vICMSMonoRet = 0;
};

struct TIPI // written when CST is not blank
{
    QString CNPJProd;
    QString cSelo;
    int qSelo = 0;
    QString cEnq = QStringLiteral("999");
    QString CST; // 00,49,50,99 -> IPITrib; 01..05,51..55 -> IPINT
    double vBC = 0;
    double pIPI = 0;
    double qUnid = 0; // by quantity when qUnid or vUnid is above 0
    double vUnid = 0;
    double vIPI = 0;
};

struct TII // written when any value is above 0
{
    double vBC = 0;
    double vDespAdu = 0;
    double vII = 0;
    double vIOF = 0;
};

struct TISSQN // written (instead of ICMS) when cListServ is not blank
{
    double vBC = 0;
    double vAliq = 0;
    double vISSQN = 0;
    int cMunFG = 0;
    QString cListServ;
    double vDeducao = 0;
    double vOutro = 0;
    double vDescIncond = 0;
    double vDescCond = 0;
    double vISSRet = 0;
    int indISS = 1;
    QString cServico;
    int cMun = 0;
    int cPais = 0;
    QString nProcesso;
    int indIncentivo = 2;
};

// PIS and COFINS: the group follows from CST (01,02 rate; 03 quantity; 04-09 not taxed; others
// "Outr", by quantity when qBCProd or vAliqProd is above 0).
struct TPIS
{
    QString CST;
    double vBC = 0;
    double pPIS = 0;
    double qBCProd = 0;
    double vAliqProd = 0;
    double vPIS = 0;
};

struct TPISST // written when any value is above 0
{
    double vBC = 0;
    double pPIS = 0;
    double qBCProd = 0;
    double vAliqProd = 0;
    double vPIS = 0;
    int indSomaPISST = -1;
};

struct TCOFINS
{
    QString CST;
    double vBC = 0;
    double pCOFINS = 0;
    double qBCProd = 0;
    double vAliqProd = 0;
    double vCOFINS = 0;
};

struct TCOFINSST
{
    double vBC = 0;
    double pCOFINS = 0;
    double qBCProd = 0;
    double vAliqProd = 0;
    double vCOFINS = 0;
    int indSomaCOFINSST = -1;
};

struct TICMSUFDest // written when vBCUFDest, vICMSUFDest or vICMSUFRemet is above 0
{
    double vBCUFDest = 0;
    double vBCFCPUFDest = 0;
    double pFCPUFDest = 0;
    double pICMSUFDest = 0;
    double pICMSInter = 0;
    double pICMSInterPart = 0;
    double vFCPUFDest = 0;
    double vICMSUFDest = 0;
    double vICMSUFRemet = 0;
};

struct TImposto
{
    double vTotTrib = 0;
    TICMS ICMS;
    TIPI IPI;
    TII II;
    TISSQN ISSQN;
    TPIS PIS;
    TPISST PISST;
    TCOFINS COFINS;
    TCOFINSST COFINSST;
    TICMSUFDest ICMSUFDest;
};

struct TImpostoDevol // written when pDevol is above 0
{
    double pDevol = 0;
    double vIPIDevol = 0;
};

struct TObsItem
{
    QString xCampo;
    QString xTexto;
};

struct TDet
{
    int nItem = 0; // 0: numbered by position when written
    TProd prod;
    TImposto imposto;
    TImpostoDevol impostoDevol;
    QString infAdProd;
    TObsItem obsCont; // obsItem, written when xTexto is not blank
    TObsItem obsFisco;
};

// ---------------------------------------------------------------------------------------------
// total

struct TICMSTot
{
    double vBC = 0;
    double vICMS = 0;
    double vICMSDeson = 0;
    double vFCPUFDest = 0;
    double vICMSUFDest = 0;
    double vICMSUFRemet = 0;
    double vFCP = 0;
    double vBCST = 0;
    double vST = 0;
    double vFCPST = 0;
    double vFCPSTRet = 0;
    double qBCMono = 0;
    double vICMSMono = 0;
    double qBCMonoReten = 0;
    double vICMSMonoReten = 0;
    double qBCMonoRet = 0;
    double vICMSMonoRet = 0;
    double vProd = 0;
    double vFrete = 0;
    double vSeg = 0;
    double vDesc = 0;
    double vII = 0;
    double vIPI = 0;
    double vIPIDevol = 0;
    double vPIS = 0;
    double vCOFINS = 0;
    double vOutro = 0;
    double vNF = 0;
    double vTotTrib = 0;
};

struct TISSQNtot // written when dCompet is valid or vServ is above 0
{
    double vServ = 0;
    double vBC = 0;
    double vISS = 0;
    double vPIS = 0;
    double vCOFINS = 0;
    QDate dCompet;
    double vDeducao = 0;
    double vOutro = 0;
    double vDescIncond = 0;
    double vDescCond = 0;
    double vISSRet = 0;
    int cRegTrib = 0;
};

struct TRetTrib // written when any value is above 0
{
    double vRetPIS = 0;
    double vRetCOFINS = 0;
    double vRetCSLL = 0;
    double vBCIRRF = 0;
    double vIRRF = 0;
    double vBCRetPrev = 0;
    double vRetPrev = 0;
};

struct TTotal
{
    TICMSTot ICMSTot;
    TISSQNtot ISSQNtot;
    TRetTrib retTrib;
};

// ---------------------------------------------------------------------------------------------
// transp

struct TTransporta // written when any field is not blank
{
    QString CNPJCPF;
    QString xNome;
    QString IE;
    QString xEnder;
    QString xMun;
    QString UF;
};

struct TRetTransp // written when vServ is above 0
{
    double vServ = 0;
    double vBCRet = 0;
    double pICMSRet = 0;
    double vICMSRet = 0;
    QString CFOP;
    int cMunFG = 0;
};

struct TVeiculo // veicTransp (written when placa is not blank), reboque
{
    QString placa;
    QString UF;
    QString RNTC;
};

struct TVol
{
    int qVol = 0;
    QString esp;
    QString marca;
    QString nVol;
    double pesoL = 0;
    double pesoB = 0;
    QStringList lacres; // nLacre of each seal
};

struct TTransp
{
    int modFrete = 9; // 0 issuer, 1 recipient, 2 third party, 3 own by issuer, 4 own by recipient, 9 none
    TTransporta transporta;
    TRetTransp retTransp;
    TVeiculo veicTransp;
    QList<TVeiculo> reboque;
    QString vagao;
    QString balsa;
    QList<TVol> vol;
};

// ---------------------------------------------------------------------------------------------
// cobr, pag

struct TFat
{
    QString nFat;
    double vOrig = 0;
    double vDesc = 0;
    double vLiq = 0;
};

struct TDup
{
    QString nDup;
    QDate dVenc;
    double vDup = 0;
};

struct TCobr
{
    TFat fat;
    QList<TDup> dup;
};

struct TDetPag
{
    int indPag = -1; // 0 cash, 1 on credit; -1 not written
    QString tPag; // "01" ... "99"
    QString xPag;
    double vPag = 0;
    // card group, written when tpIntegra is 1 or 2
    int tpIntegra = 0;
    QString CNPJ;
    QString tBand;
    QString cAut;
};

struct TPag
{
    QList<TDetPag> detPag;
    double vTroco = 0;
};

// ---------------------------------------------------------------------------------------------
// other groups of infNFe

struct TInfIntermed // written when CNPJ is not blank
{
    QString CNPJ;
    QString idCadIntTran;
};

struct TObsCont // obsCont and obsFisco of infAdic
{
    QString xCampo;
    QString xTexto;
};

struct TProcRef
{
    QString nProc;
    int indProc = 0;
    QString tpAto;
};

struct TInfAdic
{
    QString infAdFisco;
    QString infCpl;
    QList<TObsCont> obsCont;
    QList<TObsCont> obsFisco;
    QList<TProcRef> procRef;
};

struct TExporta // written when UFSaidaPais is not blank
{
    QString UFSaidaPais;
    QString xLocExporta;
    QString xLocDespacho;
};

struct TCompra // written when xNEmp, xPed or xCont is not blank
{
    QString xNEmp;
    QString xPed;
    QString xCont;
};

struct TForDia
{
    int dia = 1;
    double qtde = 0;
};

struct TDeduc
{
    QString xDed;
    double vDed = 0;
};

struct TCana // written when safra or ref is not blank, or forDia or deduc has entries
{
    QString safra;
    QString ref;
    QList<TForDia> forDia;
    double qTotMes = 0;
    double qTotAnt = 0;
    double qTotGer = 0;
    QList<TDeduc> deduc;
    double vFor = 0;
    double vTotDed = 0;
    double vLiqFor = 0;
};

struct TInfRespTec // written when CNPJ is not blank
{
    QString CNPJ;
    QString xContato;
    QString email;
    QString fone;
    int idCSRT = 0; // idCSRT and hashCSRT are written when hashCSRT is not blank
    QString hashCSRT;
};

struct TDefensivo
{
    QString nReceituario;
    QString CPFRespTec;
};

struct TGuiaTransito
{
    int tpGuia = 0;
    QString UFGuia;
    QString serieGuia;
    QString nGuia;
};

struct TAgropecuario // written when defensivo has entries
{
    QList<TDefensivo> defensivo;
    TGuiaTransito guiaTransito;
};

struct TInfNFeSupl // consumer invoice (model 65) only
{
    QString qrCode;
    QString urlChave;
};

// ---------------------------------------------------------------------------------------------
// signature, protocol, document

struct TSignature // read back from the signed text
{
    QString URI;
    QString DigestValue;
    QString SignatureValue;
    QString X509Certificate;
};

struct TProcNFe // the authorisation protocol (protNFe/infProt)
{
    int tpAmb = 0;
    QString verAplic;
    QString chNFe;
    QDateTime dhRecbto;
    QString nProt;
    QString digVal;
    int cStat = 0;
    QString xMotivo;
    QString cMsg;
    QString xMsg;
    QString XML_prot; // the protNFe element exactly as received
};

struct TInfNFe
{
    QString ID; // "NFe" + the 44-digit key; empty: computed by GerarNFe
    double Versao = 4.00;
};

struct TNFe
{
    TInfNFe infNFe;
    TIde ide;
    TEmit emit;
    TAvulsa avulsa;
    TDest dest;
    TLocal retirada;
    TLocal entrega;
    QList<TAutXML> autXML;
    QList<TDet> det;
    TTotal total;
    TTransp transp;
    TCobr cobr;
    TPag pag;
    TInfIntermed infIntermed;
    TInfAdic infAdic;
    TExporta exporta;
    TCompra compra;
    TCana cana;
    TInfRespTec infRespTec;
    TAgropecuario agropecuario;
    TInfNFeSupl infNFeSupl;
    TSignature Signature;
    TProcNFe procNFe;
};
