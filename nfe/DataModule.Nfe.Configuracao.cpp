#include "DataModule.Dados.h"
#include "DataModule.Nfe.h"

#include "Certificado.IcpBrasil.h"
#include "Helper.Constantes.h"
#include "Helper.Ini.h"
#include "Helper.Pastas.h"
#include "Helper.SegredoBanco.h"
#include "Quillon.Erro.h"
#include "Service.Emissor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString PREFIXO = u"[CONFIGURAÇÃO NF-E]\r\n"_s;

QString pastaDe(const QString &aRelativa)
{
    // Folders are kept with their trailing separator, the way the file names are joined to them.
    return QDir::cleanPath(THelperPastas::Caminho(aRelativa)) + u'/';
}

void criaPasta(const QString &aPasta)
{
    if (!QDir().mkpath(aPasta))
        throw EQuillon(u"Não foi possível criar a pasta %1 !"_s.arg(QDir::toNativeSeparators(aPasta)));
}

// An ordinal column read as an enumeration: NULL reads as 0, anything outside the list is refused.
int ordinal(const TClientDataSet &aEmissor, const QString &aCampo, int aMaximo)
{
    const int valor = aEmissor.FieldByName(aCampo).AsInteger();
    if (valor < 0 || valor > aMaximo)
        throw EQuillon(u"Valor inválido em %1 no cadastro do emissor: %2."_s.arg(aCampo).arg(valor));
    return valor;
}

TFormaEmissao formaEmissao(const TClientDataSet &aEmissor)
{
    const QString texto = aEmissor.FieldByName(u"TIPO_ENVIO"_s).AsString().trimmed();
    // Rows written before the column existed have no emission type: they issue normally, as a new
    // issuer does.
    if (texto.isEmpty())
        return TFormaEmissao::teNormal;
    bool ok = false;
    const int tipo = texto.toInt(&ok) - 1;
    if (!ok || tipo < int(TFormaEmissao::teNormal) || tipo > int(TFormaEmissao::teOffLine))
        throw EQuillon(u"Valor inválido em TIPO_ENVIO no cadastro do emissor: \"%1\"."_s.arg(texto));
    return TFormaEmissao(tipo);
}

bool isUF(const QString &aUF)
{
    static const QStringList ufs { u"AC"_s, u"AL"_s, u"AP"_s, u"AM"_s, u"BA"_s, u"CE"_s, u"DF"_s, u"ES"_s, u"GO"_s,
        u"MA"_s, u"MT"_s, u"MS"_s, u"MG"_s, u"PA"_s, u"PB"_s, u"PR"_s, u"PE"_s, u"PI"_s, u"RJ"_s, u"RN"_s, u"RS"_s,
        u"RO"_s, u"RR"_s, u"SC"_s, u"SP"_s, u"SE"_s, u"TO"_s };
    return ufs.contains(aUF);
}

// Serial numbers are written with or without separators and in any case; one PIN per certificate.
QString chaveSerie(const QString &aSerie)
{
    QString s;
    for (const QChar c : aSerie) {
        if (c.isLetterOrNumber())
            s += c.toUpper();
    }
    return s;
}

} // namespace

QList<QSslCertificate> TdmNFe::AutoridadesSefaz()
{
    static const QList<QSslCertificate> icp = QSslCertificate::fromData(TIcpBrasil::AutoridadesTlsPem(), QSsl::Pem);
    QList<QSslCertificate> autoridades = icp;
    const QString adicional = THelperIni::doLeStringPadrao(Ini::PARAMETROS, Ini::SEFAZ_CA_ADICIONAL).trimmed();
    if (adicional.isEmpty())
        return autoridades;
    const QString caminho = QDir::isAbsolutePath(adicional) ? adicional : THelperPastas::Caminho(adicional);
    QFile arquivo(caminho);
    if (!QFileInfo(caminho).isFile() || !arquivo.open(QIODevice::ReadOnly))
        throw EQuillon(u"Não foi possível ler o arquivo de autoridades certificadoras adicionais \"%1\" "
                       "(PARAMETROS/SEFAZ_CA_ADICIONAL): %2."_s.arg(QDir::toNativeSeparators(caminho),
                           QFileInfo::exists(caminho) ? arquivo.errorString() : u"arquivo não encontrado"_s));
    const QList<QSslCertificate> extras = QSslCertificate::fromData(arquivo.readAll(), QSsl::Pem);
    if (extras.isEmpty())
        throw EQuillon(u"O arquivo de autoridades certificadoras adicionais \"%1\" (PARAMETROS/SEFAZ_CA_ADICIONAL) "
                       "não contém certificados em formato PEM."_s.arg(QDir::toNativeSeparators(caminho)));
    autoridades += extras;
    return autoridades;
}

void TdmNFe::doConfiguraNFe()
{
    try {
        // 1. The working issuer, read again on every call: a change on the issuer screen counts now.
        if (!dmDados)
            throw EQuillon(u"Conexão com o banco de dados não iniciada."_s);
        TServiceEmissor::doCarregaEmissor(dmDados->fIdEmpresaEmissora, cdsEmissor);
        const TClientDataSet &e = cdsEmissor;
        auto texto = [&e](const QString &aCampo) { return e.FieldByName(aCampo).AsString(); };
        auto inteiro = [&e](const QString &aCampo) { return e.FieldByName(aCampo).AsInteger(); };

        // 2. Folders.
        const QString pastaPdf = pastaDe(u"DOCUMENTOS/PDF"_s);
        const QString pastaArquivos = pastaDe(u"DOCUMENTOS/ARQUIVOS"_s);
        const QString pastaTmp = pastaDe(u"DOCUMENTOS/TMP"_s);
        const QString pastaReport = pastaDe(u"DOCUMENTOS/REPORT"_s);
        const QString pastaSchemas = pastaDe(u"Schemas/NFe"_s);
        criaPasta(pastaPdf);
        criaPasta(pastaArquivos);
        criaPasta(pastaTmp);

        // 3. File storage, then the general group.
        TConfiguracaoArquivosNFe &arq = ConfiguracoesNFe.Arquivos;
        arq.Salvar = true;
        arq.SalvarEvento = true;
        arq.AdicionarLiteral = true;
        arq.EmissaoPathNFe = true;
        arq.SepararPorCNPJ = true;
        arq.SepararPorModelo = true;
        arq.SepararPorMes = true;
        arq.SepararPorAno = false;
        arq.SepararPorDia = false;
        arq.PathNFe = pastaArquivos;
        arq.PathInu = pastaArquivos;
        arq.PathEvento = pastaArquivos;
        arq.PathSalvar = pastaTmp;
        arq.PathSchemas = pastaSchemas;

        TConfiguracoesWebServices &ws = FiscalNFe.Configuracoes;
        ws.SalvarArquivos = arq.Salvar;
        ws.SalvarEvento = arq.SalvarEvento;
        ws.PathInu = arq.PathInu;
        ws.PathEvento = arq.PathEvento;
        ws.PathSalvar = arq.PathSalvar;
        // An installation without its schema files still validates with the ones the program carries.
        ws.PathSchemas = QFileInfo::exists(pastaSchemas + u"nfe_v4.00.xsd"_s) ? pastaSchemas : QString();
        FiscalNFe.NotasFiscais.Configuracoes.PathSchemas = ws.PathSchemas;
        // The engine files the nfeProc under <root>/<CNPJ>/NFe/<YYYYMM>/NFe/ by itself when PathNFe
        // is empty; a path here would be taken as the final folder.
        FiscalNFe.NotasFiscais.Configuracoes.PathNFe.clear();

        TConfiguracaoGeralNFe &geral = ConfiguracoesNFe.Geral;
        geral.Salvar = true;
        ws.Salvar = geral.Salvar;
        geral.ModeloDF = TModeloDF::moNFe;
        geral.VersaoDF = TVersaoDF(ordinal(e, u"VERSAO_NFE"_s, int(TVersaoDF::ve400)));
        // Whatever library the issuer names, signature and TLS run on libxml2/xmlsec and OpenSSL here:
        // the Windows ones do not exist on this platform. The choice is kept for the screens and so
        // that libCustom keeps its meaning.
        geral.doDefineSSLLib(TSSLLib(ordinal(e, u"SSLLIB"_s, int(TSSLLib::libCustom))));
        // Protocols below TLS 1.2 fall back to the secure set in the transport.
        ws.SSLType = TSSLType(ordinal(e, u"SSLTYPE"_s, int(TSSLType::LT_SSHv2)));
        geral.ExibirErroSchema = true;
        geral.FormatoAlerta = u"[ %TAGNIVEL%%TAG% ]   %DESCRICAO% - %MSG%"_s;
        FiscalNFe.NotasFiscais.Configuracoes.FormatoAlerta = geral.FormatoAlerta;

        // 4. The certificate is loaded again from the values set below.
        FiscalNFe.Certificados.doDescarregar();

        // 5. Certificate.
        const QByteArray senha
            = THelperSegredoBanco::doSenhaClara(u"CERTIFICADO_SENHA", texto(u"CERTIFICADO_SENHA"_s)).toUtf8();
        if (texto(u"TIPO_CERTIFICADO"_s) != u"A1"_s) {
            const QString serie = texto(u"CERTIFICADO_NUMERO"_s).trimmed();
            FiscalNFe.Certificados.NumeroSerie(serie);
            QByteArray pin = senha;
            if (pin.isEmpty() && !serie.isEmpty()) {
                const QString chave = chaveSerie(serie);
                pin = fPinsA3.value(chave);
                if (pin.isEmpty() && OnPedirPin) {
                    pin = OnPedirPin(serie).toUtf8();
                    if (pin.isEmpty())
                        throw EQuillon(u"PIN do certificado A3 (série %1) não informado."_s.arg(serie));
                    // A PIN the token refuses is not kept, so the next operation asks again instead of
                    // repeating it (tokens lock after a few wrong PINs).
                    TCertificado::doCarregarA3(QString(), serie, pin);
                    fPinsA3.insert(chave, pin);
                }
            }
            FiscalNFe.Certificados.Senha(pin);
        } else {
            FiscalNFe.Certificados.Senha(senha);
            const QByteArray pfx = e.FieldByName(u"CERTIFICADO"_s).AsBytes();
            if (!pfx.isEmpty())
                FiscalNFe.Certificados.DadosPFX(pfx);
            else
                FiscalNFe.Certificados.ArquivoPFX(texto(u"CERTIFICADO_NUMERO"_s));
        }

        // 6. Web services.
        ws.FormaEmissao = formaEmissao(e);
        ws.AguardarConsultaRet = inteiro(u"AGUARDA_RETORNO"_s);
        const int intervalo = inteiro(u"INTERVALO_TENTATIVAS"_s);
        ws.IntervaloTentativas = intervalo < 1000 ? 1000 : intervalo;
        const int tentativas = inteiro(u"NUMERO_TENTATIVAS"_s);
        ws.Tentativas = tentativas <= 0 ? 5 : tentativas;
        ws.TimeOut = inteiro(u"TIMEOUT"_s);
        const QString uf = texto(u"UF"_s);
        if (isUF(uf))
            ws.UF = uf;
        ws.Ambiente = texto(u"WS_TIPO_AMBIENTE"_s) == u"P"_s ? TAmbienteWS::taProducao : TAmbienteWS::taHomologacao;
        // The authorisers' servers chain to ICP-Brasil, which the system store does not hold; trusted
        // here for these calls only.
        ws.Autoridades = AutoridadesSefaz();
        ws.UsarRepositorioSistema = true;

        // 7. DANFE.
        TConfiguracaoDanfeNFe &danfe = ConfiguracoesNFe.Danfe;
        const bool paisagem = texto(u"DANFE_ORIENTACAO"_s) == u"P"_s;
        danfe.TipoDANFE = paisagem ? TTipoDANFE::tiPaisagem : TTipoDANFE::tiRetrato;
        danfe.ArquivoLayout = pastaReport + (paisagem ? u"DANFePaisagem.fr3"_s : u"DANFeRetrato.fr3"_s);
        danfe.PathPDF = pastaPdf;
        danfe.ExibeCampoDePagamento = inteiro(u"EXIBE_FORMA_PAGAMENTO_RODAPE"_s) == 1
            ? TExibeCampoPagamento::eipAdicionais
            : TExibeCampoPagamento::eipNunca;
        danfe.ArquivoLayoutEvento = pastaReport + u"EVENTOS.fr3"_s;
        danfe.ArquivoLayoutInutilizacao = pastaReport + u"INUTILIZACAO.fr3"_s;
        // Margins 0, the maker's footer line, printer dialog first, no watermark, not cancelled.
        danfe.Opcoes = TDanfeOpcoes::DoEmissor(texto(u"DANFE_ORIENTACAO"_s), texto(u"LOGOMARCA"_s), texto(u"WEBSITE"_s),
            inteiro(u"EXIBE_FORMA_PAGAMENTO_RODAPE"_s));
    } catch (const EQuillon &erro) {
        throw EQuillon(PREFIXO + erro.mensagem());
    } catch (const std::exception &erro) {
        throw EQuillon(PREFIXO + QString::fromLocal8Bit(erro.what()));
    }
}
