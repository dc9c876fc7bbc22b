/*
 * Tests the business-rule check of an NFe in TRegrasNegocio. Each data slot adds rows holding a
 * mutation and the expected rule codes. verificar takes a fresh sample note and configuration from
 * nota_exemplo, applies the mutation to either or both, and compares Violacoes with the texts
 * Esperadas builds from the Mensagens table. The lists are compared exactly and in order, so a row
 * also fixes which other rules the same change trips and the order in which rules come out. The
 * remaining slots check the error texts, the exception of doValidarRegrasdeNegocios, the
 * configuration read from a document, and ToComparaValor.
 */
#include "NFe.NotasFiscais.h"
#include "Quillon.Erro.h"
#include "Regras.Negocio.h"
#include "nota_exemplo.h"

#include <QHash>
#include <QTest>

#include <functional>

using namespace Qt::Literals::StringLiterals;

using TMutacao = std::function<void(TNFe &, TConfiguracaoRegras &)>;
// Registers the std::function alias so QTest can store it in a data column and QFETCH can read it
// back.
Q_DECLARE_METATYPE(TMutacao)

namespace {

// SEFAZ's texts, as the rules must print them.
const QHash<QString, QString> &Mensagens()
{
    // Built once on first use. Entries ending in "[nItem: " are item rules that Esperadas
    // completes with the item number. Trailing spaces inside some texts are part of the expected
    // output and must stay.
    static const QHash<QString, QString> m = {
        { u"226"_s, u"226-Rejeição: Código da UF do Emitente diverge da UF autorizadora"_s },
        { u"228"_s, u"228-Rejeição: Data de Emissão muito atrasada"_s },
        { u"701"_s, u"701-Rejeição: Versão inválida"_s },
        { u"703"_s, u"703-Rejeição: Data-Hora de Emissão posterior ao horário de recebimento"_s },
        { u"897"_s, u"897-Rejeição: Código numérico em formato inválido "_s },
        { u"321"_s, u"321-Rejeição: NF-e devolução não possui NF referenciada"_s },
        { u"504"_s, u"504-Rejeição: Data de Entrada/Saída posterior ao permitido"_s },
        { u"505"_s, u"505-Rejeição: Data de Entrada/Saída anterior ao permitido"_s },
        { u"506"_s, u"506-Rejeição: Data de Saída menor que a Data de Emissão"_s },
        { u"710"_s, u"710-Rejeição: NF-e com formato de DANFE inválido"_s },
        { u"711"_s, u"711-Rejeição: NF-e com contingência off-line"_s },
        { u"254"_s, u"254-Rejeição: NF-e complementar não possui NF referenciada"_s },
        { u"255"_s, u"255-Rejeição: NF-e complementar possui mais de uma NF referenciada"_s },
        { u"269"_s, u"269-Rejeição: CNPJ Emitente da NF Complementar difere do CNPJ da NF Referenciada"_s },
        { u"678"_s, u"678-Rejeição: NF referenciada com UF diferente da NF-e complementar"_s },
        { u"794"_s, u"794-Rejeição: NF-e com indicativo de NFC-e com entrega a domicílio"_s },
        { u"237"_s, u"237-Rejeição: CPF do destinatário inválido"_s },
        { u"721"_s, u"721-Rejeição: Operação interestadual deve informar CNPJ ou CPF"_s },
        { u"723"_s, u"723-Rejeição: Operação interna com idEstrangeiro informado deve ser para consumidor final"_s },
        { u"724"_s, u"724-Rejeição: NF-e sem o nome do destinatário"_s },
        { u"726"_s, u"726-Rejeição: NF-e sem a informação de endereço do destinatário"_s },
        { u"509"_s,
            u"509-Rejeição: Informado código de município diferente de \"9999999\" para operação com o exterior"_s },
        { u"727"_s, u"727-Rejeição: Operação com Exterior e UF diferente de EX"_s },
        { u"771"_s, u"771-Rejeição: Operação Interestadual e UF de destino com EX"_s },
        { u"773"_s, u"773-Rejeição: Operação Interna e UF de destino difere da UF do emitente - não presencial"_s },
        { u"790"_s, u"790-Rejeição: Operação com Exterior para destinatário Contribuinte de ICMS"_s },
        { u"768"_s, u"768-Rejeição: NF-e não deve possuir o grupo de Formas de Pagamento"_s },
        { u"769"_s, u"769-Rejeição: NF-e deve possuir o grupo de Formas de Pagamento"_s },
        { u"864"_s,
            u"864-Rejeição: NF-e com indicativo de Operação presencial, fora do estabelecimento e não informada NF "
            u"referenciada"_s },
        { u"868"_s, u"868-Rejeição: Grupos Veiculo Transporte e Reboque não devem ser informados"_s },
        { u"895"_s, u"895-Rejeição: Valor do Desconto da Fatura maior que Valor Original da Fatura"_s },
        { u"902"_s, u"902-Rejeição: Valor Liquido da Fatura difere do Valor Original menos o Valor do Desconto"_s },
        { u"857"_s, u"857-Rejeição: Número da parcela inválido ou não informado"_s },
        { u"894"_s, u"894-Rejeição: Data de vencimento da parcela não informada ou menor que Data de Emissão"_s },
        { u"867"_s,
            u"867-Rejeição: Data de vencimento da parcela não informada ou menor que a Data de vencimento da parcela "
            u"anterior"_s },
        { u"851"_s, u"851-Rejeição: Soma do valor das parcelas difere do Valor Líquido da Fatura"_s },
        { u"253"_s, u"253-Rejeição: Digito Verificador da chave de acesso composta inválida"_s },
        { u"270"_s, u"270-Rejeição: Código Município do Fato Gerador: dígito inválido"_s },
        { u"271"_s, u"271-Rejeição: Código Município do Fato Gerador: difere da UF do emitente"_s },
        { u"570"_s, u"570-Rejeição: Tipo de Emissão 3, 6 ou 7 só é válido nas contingências SCAN/SVC"_s },
        { u"571"_s, u"571-Rejeição: Tipo de Emissão informado diferente de 3 para contingência SCAN"_s },
        { u"713"_s, u"713-Rejeição: Tipo de Emissão diferente de 6 ou 7 para contingência da SVC acessada"_s },
        { u"252"_s,
            u"252-Rejeição: Ambiente informado diverge do Ambiente de recebimento (Tipo do ambiente da NF-e difere do "
            u"ambiente do Web Service)"_s },
        { u"370"_s, u"370-Rejeição: Nota Fiscal Avulsa com tipo de emissão inválido"_s },
        { u"556"_s,
            u"556-Justificativa de entrada em contingência não deve ser informada para tipo de emissão normal"_s },
        { u"557"_s, u"557-A Justificativa de entrada em contingência deve ser informada"_s },
        { u"558"_s, u"558-Rejeição: Data de entrada em contingência posterior a data de recebimento"_s },
        { u"569"_s, u"569-Rejeição: Data de entrada em contingência muito atrasada"_s },
        { u"207"_s, u"207-Rejeição: CNPJ do emitente inválido"_s },
        { u"272"_s, u"272-Rejeição: Código Município do Emitente: dígito inválido"_s },
        { u"273"_s, u"273-Rejeição: Código Município do Emitente: difere da UF do emitente"_s },
        { u"229"_s, u"229-Rejeição: IE do emitente não informada"_s },
        { u"209"_s, u"209-Rejeição: IE do emitente inválida "_s },
        { u"208"_s, u"208-Rejeição: CNPJ do destinatário inválido"_s },
        { u"513"_s,
            u"513-Rejeição: Código Município do Local de Retirada deve ser 9999999 para UF retirada = \"EX\""_s },
        { u"276"_s, u"276-Rejeição: Código Município do Local de Retirada: dígito inválido"_s },
        { u"277"_s, u"277-Rejeição: Código Município do Local de Retirada: difere da UF do Local de Retirada"_s },
        { u"515"_s, u"515-Rejeição: Código Município do Local de Entrega deve ser 9999999 para UF entrega = \"EX\""_s },
        { u"278"_s, u"278-Rejeição: Código Município do Local de Entrega: dígito inválido"_s },
        { u"279"_s, u"279-Rejeição: Código Município do Local de Entrega: difere da UF do Local de Entrega"_s },
        { u"542"_s, u"542-Rejeição: CNPJ do Transportador inválido"_s },
        { u"543"_s, u"543-Rejeição: CPF do Transportador inválido"_s },
        { u"559"_s, u"559-Rejeição: UF do Transportador não informada"_s },
        { u"544"_s, u"544-Rejeição: IE do Transportador inválida"_s },
        { u"325"_s, u"325-Rejeição: CPF autorizado para download inválido"_s },
        { u"323"_s, u"323-Rejeição: CNPJ autorizado para download inválido"_s },
        { u"777"_s, u"777-Rejeição: Obrigatória a informação do NCM completo [nItem: "_s },
        { u"528"_s, u"528-Rejeição: Valor do ICMS difere do produto BC e Alíquota [nItem: "_s },
        { u"625"_s, u"625-Rejeição: Inscrição SUFRAMA deve ser informada na venda com isenção para ZFM [nItem: "_s },
        { u"530"_s, u"530-Rejeição: Operação com tributação de ISSQN sem informar a Inscrição Municipal [nItem: "_s },
        { u"287"_s, u"287-Rejeição: Código Município do FG - ISSQN: dígito inválido [nItem: "_s },
        { u"611"_s, u"611-Rejeição: GTIN (cEAN) inválido [nItem: "_s },
        { u"882"_s, u"882-Rejeição: GTIN (cEAN) com prefixo inválido [nItem: "_s },
        { u"885"_s, u"885-Rejeição: GTIN informado, mas não informado o GTIN da unidade tributável [nItem: "_s },
        { u"612"_s, u"612-Rejeição: GTIN da unidade tributável (cEANTrib) inválido [nItem: "_s },
        { u"884"_s, u"884-Rejeição: GTIN da unidade tributável (cEANTrib) com prefixo inválido [nItem: "_s },
        { u"886"_s, u"886-Rejeição: GTIN da unidade tributável informado, mas não informado o GTIN [nItem: "_s },
        { u"889"_s, u"889-Rejeição: Obrigatória a informação do GTIN para o produto [nItem: "_s },
        { u"879"_s,
            u"879-Rejeição: Informado item Produzido em Escala NÃO Relevante e não informado CNPJ do Fabricante "
            u"[nItem: "_s },
        { u"489"_s, u"489-Rejeição: CNPJFab informado inválido (DV ou zeros) [nItem: "_s },
        { u"854"_s, u"854-Rejeição: Unidade Tributável (tag:uTrib) incompatível com produto informado [nItem: "_s },
        { u"877"_s, u"877-Rejeição: Data de fabricação maior que a data de processamento [nItem: "_s },
        { u"870"_s, u"870-Rejeição: Data de validade incompatível com data de fabricação [nItem: "_s },
        { u"873"_s,
            u"873-Rejeição: Operação com medicamentos e não informado os campos de rastreabilidade [nItem: "_s },
        { u"461"_s,
            u"461-Rejeição: Informado campos de percentual de GLP e/ou GLGNn e/ou GLGNi para produto diferente de GLP "
            u"[nItem: "_s },
        { u"855"_s,
            u"855-Rejeição: Somatório percentuais de GLP derivado do petróleo, GLGNn e GLGNi diferente de 100 [nItem: "_s },
        { u"772"_s, u"772-Rejeição: Operação Interestadual e UF de destino igual à UF do emitente"_s },
        { u"531"_s, u"531-Rejeição: Total da BC ICMS difere do somatório dos itens"_s },
        { u"532"_s, u"532-Rejeição: Total do ICMS difere do somatório dos itens"_s },
        { u"795"_s, u"795-Rejeição: Total do ICMS desonerado difere do somatório dos itens"_s },
        { u"533"_s, u"533-Rejeição: Total da BC ICMS-ST difere do somatório dos itens"_s },
        { u"534"_s, u"534-Rejeição: Total do ICMS-ST difere do somatório dos itens"_s },
        { u"564"_s, u"564-Rejeição: Total do Produto / Serviço difere do somatório dos itens"_s },
        { u"535"_s, u"535-Rejeição: Total do Frete difere do somatório dos itens"_s },
        { u"536"_s, u"536-Rejeição: Total do Seguro difere do somatório dos itens"_s },
        { u"537"_s, u"537-Rejeição: Total do Desconto difere do somatório dos itens"_s },
        { u"601"_s, u"601-Rejeição: Total do II difere do somatório dos itens"_s },
        { u"538"_s, u"538-Rejeição: Total do IPI difere do somatório dos itens"_s },
        { u"602"_s, u"602-Rejeição: Total do PIS difere do somatório dos itens sujeitos ao ICMS"_s },
        { u"603"_s, u"603-Rejeição: Total da COFINS difere do somatório dos itens sujeitos ao ICMS"_s },
        { u"604"_s, u"604-Rejeição: Total do vOutro difere do somatório dos itens"_s },
        { u"608"_s, u"608-Rejeição: Total do PIS difere do somatório dos itens sujeitos ao ISSQN"_s },
        { u"609"_s, u"609-Rejeição: Total da COFINS difere do somatório dos itens sujeitos ao ISSQN"_s },
        { u"861"_s, u"861-Rejeição: Total do FCP difere do somatório dos itens"_s },
        { u"862"_s, u"862-Rejeição: Total do FCP ST difere do somatório dos itens"_s },
        { u"859"_s,
            u"859-Rejeição: Total do FCP retido anteriormente por Substituição Tributária difere do somatório dos "
            u"itens"_s },
        { u"863"_s, u"863-Rejeição: Total do IPI devolvido difere do somatório dos itens"_s },
        { u"610"_s, u"610-Rejeição: Total da NF difere do somatório dos Valores compõe o valor Total da NF."_s },
        { u"685"_s, u"685-Rejeição: Total do Valor Aproximado dos Tributos difere do somatório dos itens"_s },
        { u"866"_s,
            u"866-Rejeição: Ausência de troco quando o valor dos pagamentos informados for maior que o total da nota"_s },
        { u"869"_s, u"869-Rejeição: Valor do troco incorreto"_s },
        { u"871"_s, u"871-Rejeição: O campo Meio de Pagamento deve ser preenchido com a opção Sem Pagamento"_s },
    };
    return m;
}

// "528:2" is rule 528 on item 2.
QStringList Esperadas(const QStringList &codigos)
{
    QStringList r;
    for (const QString &c : codigos) {
        // "528:2" splits into "528" and "2", and "777" alone into a single part.
        const QStringList partes = c.split(u':');
        const QString msg = Mensagens().value(partes.first());
        // Catches, in debug builds, a code the table lacks; without it the row would expect an
        // empty line.
        Q_ASSERT(!msg.isEmpty());
        // For "528:2" this gives the 528 text, then "2", then "]", closing the "[nItem: " bracket.
        r.append(partes.size() > 1 ? msg + partes.at(1) + u']' : msg);
    }
    return r;
}

// Pushes the values in the order colunas declares, mutation first, so colunas must run first in
// each data slot.
void doAdicionaLinha(const char *nome, const QStringList &codigos, const TMutacao &m)
{
    QTest::newRow(nome) << m << codigos;
}

// Taken once at static initialisation from nota_exemplo::Agora; parcel due dates and lot dates
// below are offsets from this day.
const QDate hoje = nota_exemplo::Agora().date();

// Builds a parcel numbered n, due dias days after hoje; negative dias give a date before emission.
TDup Parcela(const char *n, int dias, double valor)
{
    TDup d;
    d.nDup = QString::fromLatin1(n);
    d.dVenc = hoje.addDays(dias);
    d.vDup = valor;
    return d;
}

// The issuer with an alphanumeric CNPJ, its access key built on it.
void emitenteAlfanumerico(TNFe &n, const QString &cnpj = u"12ABC34501DE35"_s)
{
    // Both the CNPJ and the access key change together, so only rules about the CNPJ itself can
    // fire.
    n.emit.CNPJCPF = cnpj;
    n.infNFe.ID = u"NFe"_s + nota_exemplo::Chave(35, n.ide.dhEmi, cnpj, 1, 123, 1, 24681357);
}

// vLiq is given on its own instead of being computed, so rows can make it disagree with vOrig
// minus vDesc.
void doFatura(TNFe &n, double vOrig, double vDesc, double vLiq)
{
    n.cobr.fat.nFat = u"123"_s;
    n.cobr.fat.vOrig = vOrig;
    n.cobr.fat.vDesc = vDesc;
    n.cobr.fat.vLiq = vLiq;
}

} // namespace

// Each rule group has a data slot and a test slot; the test slot only calls verificar, so adding a
// case means adding a row.
class TstRegras : public QObject
{
    Q_OBJECT

    void colunas()
    {
        // The order here must match the order doAdicionaLinha streams values in.
        QTest::addColumn<TMutacao>("mutacao");
        QTest::addColumn<QStringList>("codigos");
    }

    void verificar()
    {
        QFETCH(TMutacao, mutacao);
        QFETCH(QStringList, codigos);
        // Every row starts from an untouched sample, so the mutations of earlier rows never leak.
        TNFe n = nota_exemplo::Nota();
        TConfiguracaoRegras cfg = nota_exemplo::Configuracao();
        mutacao(n, cfg);
        // A QStringList comparison, so a missing, extra or reordered code fails the row.
        QCOMPARE(TRegrasNegocio::Violacoes(n, cfg), Esperadas(codigos));
    }

private Q_SLOTS:
    void notaDeExemploPassa()
    {
        // A clean sample must produce no violations and an empty error text from both entry
        // points.
        const TNFe n = nota_exemplo::Nota(20);
        QCOMPARE(TRegrasNegocio::Violacoes(n, nota_exemplo::Configuracao()), QStringList());
        QCOMPARE(TRegrasNegocio::ErroRegrasdeNegocios(n, nota_exemplo::Configuracao()), QString());
    }

    void gerais_data()
    {
        colunas();
        // The sample note belongs to SP, as configuracaoDoDocumento shows, so configuring RJ trips
        // 226.
        doAdicionaLinha("226 uf configurada", { u"226"_s }, [](TNFe &, TConfiguracaoRegras &c) { c.UF = u"RJ"_s; });
        // 31 days back fails and 29 passes; the row with 29 clears dhSaiEnt so that only the
        // emission date is under test.
        doAdicionaLinha("228 emitida ha 31 dias", { u"228"_s },
            [](TNFe &n, TConfiguracaoRegras &c) { n.ide.dhEmi = c.Agora.addDays(-31); });
        doAdicionaLinha("228 emitida ha 29 dias passa", {}, [](TNFe &n, TConfiguracaoRegras &c) {
            n.ide.dhEmi = c.Agora.addDays(-29);
            n.ide.dhSaiEnt = QDateTime();
        });
        // Version 3.00 also trips 768, because the sample carries a payment group, which the 3.10
        // rows show is refused below 4.00.
        doAdicionaLinha(
            "701 versao 3.00", { u"701"_s, u"768"_s }, [](TNFe &, TConfiguracaoRegras &c) { c.VersaoDF = 3.00; });
        // dhSaiEnt follows dhEmi one minute into the future, so only 703 fires and not the
        // exit-before-emission rule.
        doAdicionaLinha("703 um minuto no futuro", { u"703"_s }, [](TNFe &n, TConfiguracaoRegras &c) {
            n.ide.dhEmi = c.Agora.addSecs(60);
            n.ide.dhSaiEnt = n.ide.dhEmi;
        });
        doAdicionaLinha(
            "897 codigo proibido", { u"897"_s }, [](TNFe &n, TConfiguracaoRegras &) { n.ide.cNF = 12345678; });
        // A cNF equal to the invoice number is refused as well.
        doAdicionaLinha(
            "897 codigo igual ao numero", { u"897"_s }, [](TNFe &n, TConfiguracaoRegras &) { n.ide.cNF = n.ide.nNF; });
    }
    void gerais() { verificar(); }

    void modelo55_data()
    {
        colunas();
        // finNFe 4 without any NFref trips 321; tPag "90" is set because a return paid otherwise
        // trips 871, as the payment rows show.
        doAdicionaLinha("321 devolucao sem referencia", { u"321"_s }, [](TNFe &n, TConfiguracaoRegras &) {
            n.ide.finNFe = 4;
            n.pag.detPag.first().tPag = u"90"_s;
        });
        // An exit date 31 days ahead trips 504. 31 days back trips 505, and also 506 since it then
        // falls before the emission.
        doAdicionaLinha("504 saida daqui a 31 dias", { u"504"_s },
            [](TNFe &n, TConfiguracaoRegras &c) { n.ide.dhSaiEnt = c.Agora.addDays(31); });
        doAdicionaLinha("505 saida ha 31 dias", { u"505"_s, u"506"_s },
            [](TNFe &n, TConfiguracaoRegras &c) { n.ide.dhSaiEnt = c.Agora.addDays(-31); });
        doAdicionaLinha("506 saida antes da emissao", { u"506"_s },
            [](TNFe &n, TConfiguracaoRegras &) { n.ide.dhSaiEnt = n.ide.dhEmi.addSecs(-60); });
        doAdicionaLinha("710 danfe nfc-e", { u"710"_s }, [](TNFe &n, TConfiguracaoRegras &) { n.ide.tpImp = 4; });
        // tpEmis 9 trips 711 and, with no justification in the sample, 557 too.
        doAdicionaLinha("711 contingencia off-line", { u"711"_s, u"557"_s },
            [](TNFe &n, TConfiguracaoRegras &) { n.ide.tpEmis = 9; });
        doAdicionaLinha(
            "254 complementar sem referencia", { u"254"_s }, [](TNFe &n, TConfiguracaoRegras &) { n.ide.finNFe = 2; });
        // Two references trip 255 even when both hold the same key.
        doAdicionaLinha("255 complementar com duas referencias", { u"255"_s }, [](TNFe &n, TConfiguracaoRegras &) {
            n.ide.finNFe = 2;
            n.ide.NFref.resize(2);
            n.ide.NFref[0].refNFe = n.infNFe.ID.mid(3);
            n.ide.NFref[1].refNFe = n.infNFe.ID.mid(3);
        });
        // The reference is to a model 1 note whose CNPJ differs from the issuer's; the next row
        // does the same through refNFP.
        doAdicionaLinha("269 cnpj da nota modelo 1", { u"269"_s }, [](TNFe &n, TConfiguracaoRegras &) {
            n.ide.finNFe = 2;
            n.ide.NFref.resize(1);
            n.ide.NFref[0].refNF.CNPJ = u"11444777000161"_s;
            n.ide.NFref[0].refNF.cUF = 35;
            n.ide.NFref[0].refNF.nNF = 10;
        });
        doAdicionaLinha("269 cnpj da nota de produtor", { u"269"_s }, [](TNFe &n, TConfiguracaoRegras &) {
            n.ide.finNFe = 2;
            n.ide.NFref.resize(1);
            n.ide.NFref[0].refNFP.CNPJCPF = u"11444777000161"_s;
            n.ide.NFref[0].refNFP.cUF = 35;
            n.ide.NFref[0].refNFP.nNF = 10;
        });
        // Alphanumeric CNPJs are told apart by their letters as well: these two share every digit.
        doAdicionaLinha("269 cnpj alfanumerico de letras diferentes", { u"269"_s }, [](TNFe &n, TConfiguracaoRegras &) {
            emitenteAlfanumerico(n);
            n.ide.finNFe = 2;
            n.ide.NFref.resize(1);
            // Differs from the issuer's CNPJ only in the B turned into M.
            n.ide.NFref[0].refNF.CNPJ = u"12AMC34501DE35"_s;
            n.ide.NFref[0].refNF.cUF = 35;
            n.ide.NFref[0].refNF.nNF = 10;
        });
        // Dots, slash and dash are ignored, so the formatted CNPJ equals the issuer's plain one.
        doAdicionaLinha("cnpj alfanumerico referenciado igual passa", {}, [](TNFe &n, TConfiguracaoRegras &) {
            emitenteAlfanumerico(n);
            n.ide.finNFe = 2;
            n.ide.NFref.resize(1);
            n.ide.NFref[0].refNF.CNPJ = u"12.ABC.345/01DE-35"_s;
            n.ide.NFref[0].refNF.cUF = 35;
            n.ide.NFref[0].refNF.nNF = 10;
        });
        // A formatted alphanumeric CNPJ with a valid check digit is accepted for the recipient.
        doAdicionaLinha("destinatario com cnpj alfanumerico passa", {},
            [](TNFe &n, TConfiguracaoRegras &) { n.dest.CNPJCPF = u"12.ABC.345/01DE-35"_s; });
        // Same CNPJ as the issuer, but a UF code other than the 35 of the passing row below, so
        // only 678 fires.
        doAdicionaLinha("678 uf da nota modelo 1", { u"678"_s }, [](TNFe &n, TConfiguracaoRegras &) {
            n.ide.finNFe = 2;
            n.ide.NFref.resize(1);
            n.ide.NFref[0].refNF.CNPJ = n.emit.CNPJCPF;
            n.ide.NFref[0].refNF.cUF = 33;
            n.ide.NFref[0].refNF.nNF = 10;
        });
        // The control case: a single reference with matching CNPJ and UF.
        doAdicionaLinha("complementar com uma referencia correta", {}, [](TNFe &n, TConfiguracaoRegras &) {
            n.ide.finNFe = 2;
            n.ide.NFref.resize(1);
            n.ide.NFref[0].refNF.CNPJ = n.emit.CNPJCPF;
            n.ide.NFref[0].refNF.cUF = 35;
            n.ide.NFref[0].refNF.nNF = 10;
        });
        doAdicionaLinha(
            "794 entrega a domicilio", { u"794"_s }, [](TNFe &n, TConfiguracaoRegras &) { n.ide.indPres = 4; });
        doAdicionaLinha("237 cpf do destinatario", { u"237"_s },
            [](TNFe &n, TConfiguracaoRegras &) { n.dest.CNPJCPF = u"52998224724"_s; });
        // UF and municipality move to RJ together so that the destination stays consistent and
        // only the missing document is reported.
        doAdicionaLinha("721 interestadual sem documento", { u"721"_s }, [](TNFe &n, TConfiguracaoRegras &) {
            n.ide.idDest = 2;
            n.dest.CNPJCPF.clear();
            n.dest.enderDest.UF = u"RJ"_s;
            n.dest.enderDest.cMun = 3304557;
        });
        // An internal operation with a foreign id trips 723 unless indFinal is 1, as the next row
        // shows.
        doAdicionaLinha("723 interna com id estrangeiro", { u"723"_s },
            [](TNFe &n, TConfiguracaoRegras &) { n.dest.idEstrangeiro = u"AB123"_s; });
        doAdicionaLinha("723 consumidor final passa", {}, [](TNFe &n, TConfiguracaoRegras &) {
            n.dest.idEstrangeiro = u"AB123"_s;
            n.ide.indFinal = 1;
        });
        // A name of only spaces counts as missing.
        doAdicionaLinha("724 sem nome", { u"724"_s }, [](TNFe &n, TConfiguracaoRegras &) { n.dest.xNome = u"  "_s; });
        doAdicionaLinha(
            "726 sem rua", { u"726"_s }, [](TNFe &n, TConfiguracaoRegras &) { n.dest.enderDest.xLgr.clear(); });
        // Lower-case "ex" already counts as abroad here, so the sample's municipality trips 509;
        // compare the 515 rows, where only exact "EX" counts.
        doAdicionaLinha("509 exterior com municipio", { u"509"_s },
            [](TNFe &n, TConfiguracaoRegras &) { n.dest.enderDest.UF = u"ex"_s; });
        doAdicionaLinha("727 exterior com uf", { u"727"_s }, [](TNFe &n, TConfiguracaoRegras &) { n.ide.idDest = 3; });
        // All five fields must agree for an operation abroad to pass.
        doAdicionaLinha("exterior correto passa", {}, [](TNFe &n, TConfiguracaoRegras &) {
            n.ide.idDest = 3;
            n.dest.enderDest.UF = u"EX"_s;
            n.dest.enderDest.cMun = 9999999;
            n.dest.CNPJCPF.clear();
            n.dest.idEstrangeiro = u"X1"_s;
        });
        doAdicionaLinha("771 interestadual para EX", { u"771"_s }, [](TNFe &n, TConfiguracaoRegras &) {
            n.ide.idDest = 2;
            n.dest.enderDest.UF = u"EX"_s;
            n.dest.enderDest.cMun = 9999999;
        });
        doAdicionaLinha("773 interna para outra uf nao presencial", { u"773"_s }, [](TNFe &n, TConfiguracaoRegras &) {
            n.dest.enderDest.UF = u"RJ"_s;
            n.dest.enderDest.cMun = 3304557;
            n.ide.indPres = 2;
        });
        doAdicionaLinha("790 exterior contribuinte", { u"790"_s }, [](TNFe &n, TConfiguracaoRegras &) {
            n.ide.idDest = 3;
            n.dest.enderDest.UF = u"EX"_s;
            n.dest.enderDest.cMun = 9999999;
            n.dest.indIEDest = 1;
        });
        // Below 4.00 the payment group is refused, and at 4.00 it is required.
        doAdicionaLinha(
            "768 versao 3.10 com pagamento", { u"768"_s }, [](TNFe &, TConfiguracaoRegras &c) { c.VersaoDF = 3.10; });
        doAdicionaLinha("versao 3.10 sem pagamento passa", {}, [](TNFe &n, TConfiguracaoRegras &c) {
            c.VersaoDF = 3.10;
            n.pag.detPag.clear();
        });
        doAdicionaLinha(
            "769 sem pagamento", { u"769"_s }, [](TNFe &n, TConfiguracaoRegras &) { n.pag.detPag.clear(); });
        doAdicionaLinha(
            "864 fora do estabelecimento", { u"864"_s }, [](TNFe &n, TConfiguracaoRegras &) { n.ide.indPres = 5; });
        // Either a plate or a trailer trips 868; a default TVeiculo appended to reboque is enough.
        doAdicionaLinha("868 interestadual com placa", { u"868"_s }, [](TNFe &n, TConfiguracaoRegras &) {
            n.ide.idDest = 2;
            n.dest.enderDest.UF = u"RJ"_s;
            n.dest.enderDest.cMun = 3304557;
            n.transp.veicTransp.placa = u"ABC1D23"_s;
        });
        doAdicionaLinha("868 interestadual com reboque", { u"868"_s }, [](TNFe &n, TConfiguracaoRegras &) {
            n.ide.idDest = 2;
            n.dest.enderDest.UF = u"RJ"_s;
            n.dest.enderDest.cMun = 3304557;
            n.transp.reboque.append(TVeiculo());
        });
        // 100 - 150 = -50 keeps vLiq consistent, so only the oversized discount fires.
        doAdicionaLinha("895 desconto maior que o original", { u"895"_s },
            [](TNFe &n, TConfiguracaoRegras &) { doFatura(n, 100, 150, -50); });
        // 100 - 0 is not 90, so 902 fires, but not when finNFe is 3.
        doAdicionaLinha(
            "902 liquido errado", { u"902"_s }, [](TNFe &n, TConfiguracaoRegras &) { doFatura(n, 100, 0, 90); });
        doAdicionaLinha("902 ignorado no ajuste", {}, [](TNFe &n, TConfiguracaoRegras &) {
            doFatura(n, 100, 0, 90);
            n.ide.finNFe = 3;
        });
        doAdicionaLinha("857 parcela sem numero", { u"857"_s }, [](TNFe &n, TConfiguracaoRegras &) {
            doFatura(n, 100, 0, 100);
            n.cobr.dup = { Parcela("", 30, 100) };
        });
        // A parcel due the day before hoje trips 894 and, as the first parcel, 867 as well; a null
        // due date trips both the same way.
        doAdicionaLinha(
            "894 e 867 primeira parcela antes da emissao", { u"894"_s, u"867"_s }, [](TNFe &n, TConfiguracaoRegras &) {
                doFatura(n, 100, 0, 100);
                n.cobr.dup = { Parcela("001", -1, 100) };
            });
        doAdicionaLinha("894 parcela sem vencimento", { u"894"_s, u"867"_s }, [](TNFe &n, TConfiguracaoRegras &) {
            doFatura(n, 100, 0, 100);
            n.cobr.dup = { Parcela("001", 0, 100) };
            n.cobr.dup[0].dVenc = QDate();
        });
        // The second parcel falls due before the first, so 867 fires alone.
        doAdicionaLinha("867 parcela antes da anterior", { u"867"_s }, [](TNFe &n, TConfiguracaoRegras &) {
            doFatura(n, 100, 0, 100);
            n.cobr.dup = { Parcela("001", 30, 50), Parcela("002", 10, 50) };
        });
        // 45 + 44.99 = 89.99 against a vLiq of 90 fails.
        doAdicionaLinha("851 soma menor que o liquido", { u"851"_s }, [](TNFe &n, TConfiguracaoRegras &) {
            doFatura(n, 100, 10, 90);
            n.cobr.dup = { Parcela("001", 30, 45), Parcela("002", 60, 44.99) };
        });
        // 45 + 45.0005 = 90.0005 is close enough to 90, and a parcel due on hoje itself is
        // accepted.
        doAdicionaLinha("fatura com parcelas certas passa", {}, [](TNFe &n, TConfiguracaoRegras &) {
            doFatura(n, 100, 10, 90);
            n.cobr.dup = { Parcela("001", 0, 45), Parcela("002", 30, 45.0005) };
        });
    }
    void modelo55() { verificar(); }

    void identificacao_data()
    {
        colunas();
        doAdicionaLinha("253 digito da chave", { u"253"_s }, [](TNFe &n, TConfiguracaoRegras &) {
            // Changes the check digit, the last character of the Id: 7 becomes 8 and 9 wraps to 0.
            QChar &u = n.infNFe.ID[n.infNFe.ID.size() - 1];
            u = QChar(u'0' + (u.digitValue() + 1) % 10);
        });
        doAdicionaLinha("253 mes 13 com digito certo", { u"253"_s }, [](TNFe &n, TConfiguracaoRegras &) {
            // Takes the 43 characters between "NFe" and the check digit, writes 13 into the two
            // places the row name calls the month, then recomputes the digit, so only the month is
            // wrong.
            QString k = n.infNFe.ID.mid(3, 43);
            k.replace(4, 2, u"13"_s);
            n.infNFe.ID = u"NFe"_s + nota_exemplo::ComDigito(k);
        });
        doAdicionaLinha("253 uf da chave", { u"253"_s }, [](TNFe &n, TConfiguracaoRegras &) {
            // mid(5, 41) drops "NFe", the first two key characters and the check digit; "20" takes
            // their place and ComDigito appends a fresh digit.
            n.infNFe.ID = u"NFe"_s + nota_exemplo::ComDigito(u"20"_s + n.infNFe.ID.mid(5, 41));
        });
        doAdicionaLinha("253 cnpj da chave invalido", { u"253"_s }, [](TNFe &n, TConfiguracaoRegras &) {
            // The key embeds a CNPJ that fails its own check digit while the issuer stays valid,
            // so only 253 fires.
            n.infNFe.ID = u"NFe"_s + nota_exemplo::Chave(35, n.ide.dhEmi, u"11222333000182"_s, 1, 123, 1, 24681357);
        });
        doAdicionaLinha("chave com cpf do emitente passa", {}, [](TNFe &n, TConfiguracaoRegras &) {
            n.emit.CNPJCPF = u"52998224725"_s;
            // A CPF issuer appears in the key padded with zeros to 14 digits.
            n.infNFe.ID = u"NFe"_s + nota_exemplo::Chave(35, n.ide.dhEmi, u"00052998224725"_s, 1, 123, 1, 24681357);
        });
        doAdicionaLinha("270 municipio do fato gerador", { u"270"_s },
            [](TNFe &n, TConfiguracaoRegras &) { n.ide.cMunFG = 3550309; });
        doAdicionaLinha("271 fato gerador em outra uf", { u"271"_s },
            [](TNFe &n, TConfiguracaoRegras &) { n.ide.cMunFG = 3304557; });
        // With normal emission configured, tpEmis 6 on the note trips 570, while 571 and 713 come
        // from the configured form alone.
        doAdicionaLinha(
            "570 svc com emissao normal", { u"570"_s }, [](TNFe &n, TConfiguracaoRegras &) { n.ide.tpEmis = 6; });
        doAdicionaLinha(
            "571 scan configurado", { u"571"_s }, [](TNFe &, TConfiguracaoRegras &c) { c.FormaEmissao = 3; });
        doAdicionaLinha(
            "713 svc-an configurado", { u"713"_s }, [](TNFe &, TConfiguracaoRegras &c) { c.FormaEmissao = 6; });
        // A matching SVC case still needs xJust and a dhCont before Agora to pass.
        doAdicionaLinha("svc-an configurado e tpEmis 6 passa", {}, [](TNFe &n, TConfiguracaoRegras &c) {
            c.FormaEmissao = 6;
            n.ide.tpEmis = 6;
            n.ide.xJust = u"FALHA NA COMUNICACAO COM A SEFAZ"_s;
            n.ide.dhCont = c.Agora.addSecs(-7200);
        });
        doAdicionaLinha("252 ambiente", { u"252"_s }, [](TNFe &n, TConfiguracaoRegras &) { n.ide.tpAmb = 1; });
        // procEmi 1 in contingency trips 370.
        doAdicionaLinha("370 avulsa em contingencia", { u"370"_s }, [](TNFe &n, TConfiguracaoRegras &c) {
            c.FormaEmissao = 6;
            n.ide.tpEmis = 6;
            n.ide.procEmi = 1;
        });
        // Either a justification or a contingency date on a normal emission trips 556.
        doAdicionaLinha("556 justificativa em emissao normal", { u"556"_s },
            [](TNFe &n, TConfiguracaoRegras &) { n.ide.xJust = u"QUEDA"_s; });
        doAdicionaLinha("556 data de contingencia em emissao normal", { u"556"_s },
            [](TNFe &n, TConfiguracaoRegras &c) { n.ide.dhCont = c.Agora.addSecs(-60); });
        doAdicionaLinha(
            "557 fs-da sem justificativa", { u"557"_s }, [](TNFe &n, TConfiguracaoRegras &) { n.ide.tpEmis = 5; });
        // dhCont one hour after Agora trips 558; 31 days before trips 569.
        doAdicionaLinha("558 contingencia no futuro", { u"558"_s }, [](TNFe &n, TConfiguracaoRegras &c) {
            c.FormaEmissao = 6;
            n.ide.tpEmis = 6;
            n.ide.dhCont = c.Agora.addSecs(3600);
        });
        doAdicionaLinha("569 contingencia ha 31 dias", { u"569"_s }, [](TNFe &n, TConfiguracaoRegras &c) {
            c.FormaEmissao = 6;
            n.ide.tpEmis = 6;
            n.ide.dhCont = c.Agora.addDays(-31);
        });
        doAdicionaLinha("207 cnpj do emitente", { u"207"_s },
            [](TNFe &n, TConfiguracaoRegras &) { n.emit.CNPJCPF = u"11222333000182"_s; });
        doAdicionaLinha("272 municipio do emitente", { u"272"_s },
            [](TNFe &n, TConfiguracaoRegras &) { n.emit.enderEmit.cMun = 3550309; });
        // A municipality of another UF trips 273 and also 226, which is listed first.
        doAdicionaLinha("273 municipio do emitente em outra uf", { u"226"_s, u"273"_s },
            [](TNFe &n, TConfiguracaoRegras &) { n.emit.enderEmit.cMun = 3304557; });
        // An empty IE is reported as missing and as invalid.
        doAdicionaLinha(
            "229 e 209 sem ie", { u"229"_s, u"209"_s }, [](TNFe &n, TConfiguracaoRegras &) { n.emit.IE.clear(); });
        doAdicionaLinha(
            "209 ie do emitente", { u"209"_s }, [](TNFe &n, TConfiguracaoRegras &) { n.emit.IE = u"110042490115"_s; });
        doAdicionaLinha("208 cnpj do destinatario", { u"208"_s },
            [](TNFe &n, TConfiguracaoRegras &) { n.dest.CNPJCPF = u"11222333000182"_s; });
        doAdicionaLinha("208 cnpj alfanumerico do destinatario", { u"208"_s },
            [](TNFe &n, TConfiguracaoRegras &) { n.dest.CNPJCPF = u"12ABC34501DE36"_s; });
        doAdicionaLinha("emitente com cnpj alfanumerico passa", {},
            [](TNFe &n, TConfiguracaoRegras &) { emitenteAlfanumerico(n); });
        // The bad CNPJ sits inside the key too, so 253 fires and comes before 207.
        doAdicionaLinha("207 e 253 cnpj alfanumerico do emitente", { u"253"_s, u"207"_s },
            [](TNFe &n, TConfiguracaoRegras &) { emitenteAlfanumerico(n, u"12ABC34501DE36"_s); });
        doAdicionaLinha("253 letra fora do cnpj da chave", { u"253"_s }, [](TNFe &n, TConfiguracaoRegras &) {
            // Letters are allowed only in the CNPJ part of the key, so one placed elsewhere breaks
            // it even with a fresh check digit.
            QString k = n.infNFe.ID.mid(3, 43);
            k[30] = u'A'; // inside the invoice number
            n.infNFe.ID = u"NFe"_s + nota_exemplo::ComDigito(k);
        });
        // Alphanumeric CNPJs with valid check digits pass for the carrier and for an authorised
        // party.
        doAdicionaLinha("partes com cnpj alfanumerico passam", {}, [](TNFe &n, TConfiguracaoRegras &) {
            n.transp.transporta.CNPJCPF = u"AB12CD34000184"_s;
            n.autXML.append(TAutXML { u"12ABC34501DE35"_s });
        });
        // Shifting the last digit trips the carrier rule 542 and the authorised-party rule 323.
        doAdicionaLinha(
            "542 e 323 cnpj alfanumerico invalido", { u"542"_s, u"323"_s }, [](TNFe &n, TConfiguracaoRegras &) {
                n.transp.transporta.CNPJCPF = u"AB12CD34000185"_s;
                n.autXML.append(TAutXML { u"12ABC34501DE36"_s });
            });
        // For a pickup place, lower-case "ex" already trips 513; its municipality also belongs to
        // another UF, hence 277.
        doAdicionaLinha("513 retirada ex minusculo", { u"513"_s, u"277"_s }, [](TNFe &n, TConfiguracaoRegras &) {
            n.retirada.UF = u"ex"_s;
            n.retirada.cMun = 3550308;
        });
        doAdicionaLinha("276 municipio da retirada", { u"276"_s }, [](TNFe &n, TConfiguracaoRegras &) {
            n.retirada.UF = u"SP"_s;
            n.retirada.xMun = u"SAO PAULO"_s;
            n.retirada.cMun = 3550309;
        });
        doAdicionaLinha("277 retirada em outra uf", { u"277"_s }, [](TNFe &n, TConfiguracaoRegras &) {
            n.retirada.UF = u"RJ"_s;
            n.retirada.cMun = 3550308;
        });
        doAdicionaLinha("515 entrega EX", { u"515"_s, u"279"_s }, [](TNFe &n, TConfiguracaoRegras &) {
            n.entrega.UF = u"EX"_s;
            n.entrega.cMun = 3550308;
        });
        // For a delivery place only exact "EX" trips 515, so lower-case "ex" gives just 279.
        doAdicionaLinha("515 so com EX exato", { u"279"_s }, [](TNFe &n, TConfiguracaoRegras &) {
            n.entrega.UF = u"ex"_s;
            n.entrega.cMun = 3550308;
        });
        doAdicionaLinha("278 municipio da entrega", { u"278"_s }, [](TNFe &n, TConfiguracaoRegras &) {
            n.entrega.UF = u"SP"_s;
            n.entrega.xMun = u"SAO PAULO"_s;
            n.entrega.cMun = 3550309;
        });
        doAdicionaLinha("279 entrega em outra uf", { u"279"_s }, [](TNFe &n, TConfiguracaoRegras &) {
            n.entrega.UF = u"RJ"_s;
            n.entrega.cMun = 3550308;
        });
        doAdicionaLinha("542 cnpj do transportador", { u"542"_s },
            [](TNFe &n, TConfiguracaoRegras &) { n.transp.transporta.CNPJCPF = u"11222333000182"_s; });
        doAdicionaLinha("543 cpf do transportador", { u"543"_s },
            [](TNFe &n, TConfiguracaoRegras &) { n.transp.transporta.CNPJCPF = u"52998224724"_s; });
        // An IE with no carrier UF is reported as missing the UF and as invalid.
        doAdicionaLinha("559 e 544 ie do transportador sem uf", { u"559"_s, u"544"_s },
            [](TNFe &n, TConfiguracaoRegras &) { n.transp.transporta.IE = u"110042490114"_s; });
        doAdicionaLinha("544 ie do transportador", { u"544"_s }, [](TNFe &n, TConfiguracaoRegras &) {
            n.transp.transporta.IE = u"110042490115"_s;
            n.transp.transporta.UF = u"SP"_s;
        });
        // "ISENTO" with a UF is accepted.
        doAdicionaLinha("transportador isento passa", {}, [](TNFe &n, TConfiguracaoRegras &) {
            n.transp.transporta.CNPJCPF = u"11222333000181"_s;
            n.transp.transporta.IE = u"ISENTO"_s;
            n.transp.transporta.UF = u"SP"_s;
        });
        doAdicionaLinha("325 e 323 autorizados", { u"325"_s, u"323"_s }, [](TNFe &n, TConfiguracaoRegras &) {
            // Of the four parties, the CPF ending in 4 and the CNPJ ending in 2 are invalid,
            // giving one 325 and one 323; the other two pass silently.
            n.autXML = { TAutXML { u"52998224725"_s }, TAutXML { u"52998224724"_s }, TAutXML { u"11222333000182"_s },
                TAutXML { u"11222333000181"_s } };
        });
    }
    void identificacao() { verificar(); }

    void itens_data()
    {
        colunas();
        // Item rows change det[1], the second item, which is why their messages end with nItem 2.
        const auto item = [](std::function<void(TDet &)> f) {
            return TMutacao([f](TNFe &n, TConfiguracaoRegras &) { f(n.det[1]); });
        };
        doAdicionaLinha("777 ncm incompleto", { u"777:2"_s }, item([](TDet &d) { d.prod.NCM = u"6109"_s; }));
        // Item and total rise together so that 532 stays quiet; 0.02 is outside the tolerance of
        // 528, and 0.01 is inside it.
        doAdicionaLinha("528 icms fora da tolerancia", { u"528:2"_s }, [](TNFe &n, TConfiguracaoRegras &) {
            n.det[1].imposto.ICMS.vICMS += 0.02;
            n.total.ICMSTot.vICMS += 0.02;
        });
        doAdicionaLinha("528 icms dentro da tolerancia", {}, [](TNFe &n, TConfiguracaoRegras &) {
            n.det[1].imposto.ICMS.vICMS += 0.01;
            n.total.ICMSTot.vICMS += 0.01;
        });
        // A note with finNFe 3 skips the 528 check.
        doAdicionaLinha("528 so na nota normal", {}, [](TNFe &n, TConfiguracaoRegras &) {
            n.det[1].imposto.ICMS.vICMS += 0.02;
            n.total.ICMSTot.vICMS += 0.02;
            n.ide.finNFe = 3;
        });
        doAdicionaLinha("625 suframa", { u"625:2"_s }, item([](TDet &d) { d.imposto.ICMS.motDesICMS = 7; }));
        // An ISSQN municipality with no IM on the issuer trips 530; with an IM, a bad municipality
        // digit trips 287.
        doAdicionaLinha("530 issqn sem inscricao municipal", { u"530:2"_s },
            item([](TDet &d) { d.imposto.ISSQN.cMunFG = 3550308; }));
        doAdicionaLinha("287 municipio do issqn", { u"287:2"_s }, [](TNFe &n, TConfiguracaoRegras &) {
            n.emit.IM = u"12345"_s;
            n.det[1].imposto.ISSQN.cMunFG = 3550309;
        });
        doAdicionaLinha("611 digito do gtin", { u"611:2"_s }, item([](TDet &d) { d.prod.cEAN = u"7891000315508"_s; }));
        doAdicionaLinha("882 prefixo do gtin", { u"882:2"_s }, item([](TDet &d) { d.prod.cEAN = u"2001234567893"_s; }));
        doAdicionaLinha(
            "885 sem gtin tributavel", { u"885:2"_s }, item([](TDet &d) { d.prod.cEANTrib = u"SEM GTIN"_s; }));
        doAdicionaLinha("612 digito do gtin tributavel", { u"612:2"_s },
            item([](TDet &d) { d.prod.cEANTrib = u"7891000315508"_s; }));
        doAdicionaLinha("884 prefixo do gtin tributavel", { u"884:2"_s },
            item([](TDet &d) { d.prod.cEANTrib = u"0201234567899"_s; }));
        // Lower-case "sem gtin" is taken as no GTIN, so the remaining tributable GTIN trips 886.
        doAdicionaLinha("886 sem gtin comercial", { u"886:2"_s }, item([](TDet &d) { d.prod.cEAN = u"sem gtin"_s; }));
        // An empty cEAN trips both 886 and 889.
        doAdicionaLinha("889 gtin vazio", { u"886:2"_s, u"889:2"_s }, item([](TDet &d) { d.prod.cEAN.clear(); }));
        doAdicionaLinha("sem gtin nos dois passa", {}, item([](TDet &d) {
            d.prod.cEAN = u"SEM GTIN"_s;
            d.prod.cEANTrib = u"SEM GTIN"_s;
        }));
        // indEscala "N" needs a CNPJFab; an all-zero one trips 489, while an alphanumeric one
        // passes.
        doAdicionaLinha("879 escala sem fabricante", { u"879:2"_s }, item([](TDet &d) { d.prod.indEscala = u"N"_s; }));
        doAdicionaLinha("489 cnpj do fabricante", { u"489:2"_s }, item([](TDet &d) {
            d.prod.indEscala = u"N"_s;
            d.prod.CNPJFab = u"00000000000000"_s;
        }));
        doAdicionaLinha("fabricante com cnpj alfanumerico passa", {}, item([](TDet &d) {
            d.prod.indEscala = u"N"_s;
            d.prod.CNPJFab = u"12ABC34501DE35"_s;
        }));
        // A GTIN-14 for a package paired with a GTIN-8 tributable unit is accepted.
        doAdicionaLinha("gtin-14 de embalagem de um gtin-8 passa", {}, item([](TDet &d) {
            d.prod.cEAN = u"10000078912349"_s;
            d.prod.cEANTrib = u"78912342"_s;
        }));
        // A GLP product whose uTrib is not in kilograms trips 854; pGLP 100 keeps the percentage
        // rule 855 quiet.
        doAdicionaLinha("854 glp fora de kg", { u"854:2"_s }, item([](TDet &d) {
            d.prod.comb.cProdANP = u"210203001"_s;
            d.prod.comb.pGLP = 100;
        }));
        // "kg" passes in lower case, and 33.33 + 33.33 + 33.34 = 100 exactly.
        doAdicionaLinha("glp em kg minusculo passa", {}, item([](TDet &d) {
            d.prod.comb.cProdANP = u"210203001"_s;
            d.prod.comb.pGLP = 33.33;
            d.prod.comb.pGNn = 33.33;
            d.prod.comb.pGNi = 33.34;
            d.prod.uTrib = u"kg"_s;
        }));
        doAdicionaLinha("877 fabricado depois da emissao", { u"877:2"_s }, item([](TDet &d) {
            d.prod.rastro.append(TRastro { u"L1"_s, 1, hoje.addDays(1), hoje.addDays(365), {} });
        }));
        doAdicionaLinha("870 validade antes da fabricacao", { u"870:2"_s }, item([](TDet &d) {
            d.prod.rastro.append(TRastro { u"L1"_s, 1, hoje.addDays(-10), hoje.addDays(-20), {} });
        }));
        // Each lot is checked on its own, and each broken rule yields a line, here one for each of
        // the two lots.
        doAdicionaLinha("877 e 870 por lote", { u"870:2"_s, u"877:2"_s }, item([](TDet &d) {
            d.prod.rastro.append(TRastro { u"L1"_s, 1, hoje.addDays(-10), hoje.addDays(-20), {} });
            d.prod.rastro.append(TRastro { u"L2"_s, 1, hoje.addDays(2), hoje.addDays(200), {} });
        }));
        doAdicionaLinha("873 medicamento sem rastro", { u"873:2"_s },
            item([](TDet &d) { d.prod.med.cProdANVISA = u"1234567890123"_s; }));
        // CFOP 5922 exempts a medicine from the tracking data.
        doAdicionaLinha("medicamento com cfop de venda a ordem passa", {}, item([](TDet &d) {
            d.prod.med.cProdANVISA = u"1234567890123"_s;
            d.prod.CFOP = u"5922"_s;
        }));
        doAdicionaLinha("medicamento com rastro passa", {}, item([](TDet &d) {
            d.prod.med.cProdANVISA = u"1234567890123"_s;
            d.prod.rastro.append(TRastro { u"L1"_s, 1, hoje.addDays(-10), hoje.addDays(300), {} });
        }));
        doAdicionaLinha("461 percentuais fora do glp", { u"461:2"_s }, item([](TDet &d) {
            d.prod.comb.cProdANP = u"320102001"_s;
            d.prod.comb.pGNn = 10;
        }));
        // 50 + 40 = 90 is not 100, so 855 fires.
        doAdicionaLinha("855 percentuais do glp", { u"855:2"_s }, item([](TDet &d) {
            d.prod.comb.cProdANP = u"210203001"_s;
            d.prod.uTrib = u"KG"_s;
            d.prod.comb.pGLP = 50;
            d.prod.comb.pGNn = 40;
        }));
        // nItem is ignored; the reported number comes from the position, 2 for det[1].
        doAdicionaLinha("numero do item pela posicao", { u"777:2"_s }, item([](TDet &d) {
            d.nItem = 0;
            d.prod.NCM = u"61"_s;
        }));
        // At 3.10 an empty cEAN trips none of the GTIN rules, only 768 for the payment group.
        doAdicionaLinha("regras de gtin so na versao 4.00", { u"768"_s }, [](TNFe &n, TConfiguracaoRegras &c) {
            c.VersaoDF = 3.10;
            n.det[1].prod.cEAN.clear();
        });
    }
    void itens() { verificar(); }

    void totais_data()
    {
        colunas();
        // Raises one field of ICMSTot by 1 through a member pointer, so each row breaks just the
        // matching total rule.
        const auto total = [](double TICMSTot::*campo) {
            return TMutacao([campo](TNFe &n, TConfiguracaoRegras &) { n.total.ICMSTot.*campo += 1; });
        };
        doAdicionaLinha("531", { u"531"_s }, total(&TICMSTot::vBC));
        doAdicionaLinha("532", { u"532"_s }, total(&TICMSTot::vICMS));
        doAdicionaLinha("795", { u"795"_s }, total(&TICMSTot::vICMSDeson));
        doAdicionaLinha("533", { u"533"_s }, total(&TICMSTot::vBCST));
        doAdicionaLinha("534", { u"534"_s }, total(&TICMSTot::vST));
        doAdicionaLinha("564", { u"564"_s }, total(&TICMSTot::vProd));
        doAdicionaLinha("535", { u"535"_s }, total(&TICMSTot::vFrete));
        doAdicionaLinha("536", { u"536"_s }, total(&TICMSTot::vSeg));
        doAdicionaLinha("537", { u"537"_s }, total(&TICMSTot::vDesc));
        doAdicionaLinha("601", { u"601"_s }, total(&TICMSTot::vII));
        doAdicionaLinha("538", { u"538"_s }, total(&TICMSTot::vIPI));
        doAdicionaLinha("602", { u"602"_s }, total(&TICMSTot::vPIS));
        doAdicionaLinha("603", { u"603"_s }, total(&TICMSTot::vCOFINS));
        doAdicionaLinha("604", { u"604"_s }, total(&TICMSTot::vOutro));
        doAdicionaLinha("861", { u"861"_s }, total(&TICMSTot::vFCP));
        doAdicionaLinha("862", { u"862"_s }, total(&TICMSTot::vFCPST));
        doAdicionaLinha("859", { u"859"_s }, total(&TICMSTot::vFCPSTRet));
        doAdicionaLinha("863", { u"863"_s }, total(&TICMSTot::vIPIDevol));
        doAdicionaLinha("685", { u"685"_s }, total(&TICMSTot::vTotTrib));
        // ISSQN totals set to 1 while no item is a service.
        doAdicionaLinha("608", { u"608"_s }, [](TNFe &n, TConfiguracaoRegras &) { n.total.ISSQNtot.vPIS = 1; });
        doAdicionaLinha("609", { u"609"_s }, [](TNFe &n, TConfiguracaoRegras &) { n.total.ISSQNtot.vCOFINS = 1; });
        // A difference of 0.001 is tolerated; the payment follows vNF so that 866 does not fire.
        doAdicionaLinha("diferenca de 0.001 passa", {}, [](TNFe &n, TConfiguracaoRegras &) {
            n.total.ICMSTot.vBC += 0.001;
            n.total.ICMSTot.vNF += 0.001;
            n.pag.detPag.first().vPag = n.total.ICMSTot.vNF;
        });
        doAdicionaLinha("valores dos itens somados", {}, [](TNFe &n, TConfiguracaoRegras &) {
            TDet &d = n.det[0];
            d.prod.vFrete = 10;
            d.prod.vSeg = 2;
            d.prod.vOutro = 3;
            d.prod.vDesc = 5;
            d.imposto.IPI.vIPI = 7;
            d.imposto.II.vII = 1;
            d.imposto.ICMS.vBCST = 50;
            d.imposto.ICMS.vICMSST = 4;
            d.imposto.ICMS.vFCPST = 0.5;
            d.imposto.ICMS.vFCP = 0.25;
            d.impostoDevol.vIPIDevol = 1.5;
            TICMSTot &t = n.total.ICMSTot;
            t.vFrete = 10;
            t.vSeg = 2;
            t.vOutro = 3;
            t.vDesc = 5;
            t.vIPI = 7;
            t.vII = 1;
            t.vBCST = 50;
            t.vST = 4;
            t.vFCPST = 0.5;
            t.vFCP = 0.25;
            t.vIPIDevol = 1.5;
            // vNF rises by 10 + 2 + 3 - 5 + 7 + 1 + 4 + 0.5 + 1.5 = 24; vBCST and vFCP are set on
            // the totals but are not part of vNF.
            t.vNF += 10 + 2 + 3 - 5 + 7 + 1 + 4 + 0.5 + 1.5;
            n.pag.detPag.first().vPag = t.vNF;
        });
        // 0.01 off vNF fails while 0.005 passes.
        doAdicionaLinha("610 diferenca de 0.01", { u"610"_s }, [](TNFe &n, TConfiguracaoRegras &) {
            n.total.ICMSTot.vNF += 0.01;
            n.pag.detPag.first().vPag = n.total.ICMSTot.vNF;
        });
        doAdicionaLinha("610 diferenca de 0.005 passa", {}, [](TNFe &n, TConfiguracaoRegras &) {
            n.total.ICMSTot.vNF += 0.005;
            n.pag.detPag.first().vPag = n.total.ICMSTot.vNF;
        });
        // vNF may drop by the 10 of desonerated ICMS or stay as it is, and both pass; 0.01 more
        // fails.
        const auto desonerado = [](double acrescimo) {
            return TMutacao([acrescimo](TNFe &n, TConfiguracaoRegras &) {
                n.det[0].imposto.ICMS.vICMSDeson = 10;
                n.total.ICMSTot.vICMSDeson = 10;
                n.total.ICMSTot.vNF += acrescimo;
                n.pag.detPag.first().vPag = n.total.ICMSTot.vNF;
            });
        };
        doAdicionaLinha("desonerado deduzido passa", {}, desonerado(-10));
        doAdicionaLinha("desonerado nao deduzido passa", {}, desonerado(0));
        doAdicionaLinha("610 desonerado e mais 0.01", { u"610"_s }, desonerado(0.01));
        // A new vehicle billed directly by the maker: the ST of the item is not part of vNF.
        const auto veiculo = [](int tpOp, bool somaST) {
            return TMutacao([tpOp, somaST](TNFe &n, TConfiguracaoRegras &) {
                TDet &d = n.det[0];
                d.prod.veicProd.tpOp = tpOp;
                d.prod.veicProd.chassi = u"9BWZZZ377VT004251"_s;
                d.imposto.ICMS.vBCST = 150;
                d.imposto.ICMS.vICMSST = 9;
                d.imposto.ICMS.vFCPST = 1;
                TICMSTot &t = n.total.ICMSTot;
                t.vBCST = 150;
                t.vST = 9;
                t.vFCPST = 1;
                // ST plus FCP-ST is 9 + 1 = 10, the amount added to vNF. With tpOp 2 it must stay
                // out of vNF, and with tpOp 1 it must be in.
                if (somaST)
                    t.vNF += 10;
                n.pag.detPag.first().vPag = t.vNF;
            });
        };
        doAdicionaLinha("veiculo novo de faturamento direto sem st no total passa", {}, veiculo(2, false));
        doAdicionaLinha("610 veiculo novo de faturamento direto com st no total", { u"610"_s }, veiculo(2, true));
        doAdicionaLinha("610 veiculo de venda concessionaria sem st no total", { u"610"_s }, veiculo(1, false));
        doAdicionaLinha("veiculo de venda concessionaria com st no total passa", {}, veiculo(1, true));
        doAdicionaLinha("610 ignorado na importacao", {}, [](TNFe &n, TConfiguracaoRegras &) {
            // A CFOP starting with 3 exempts the note from 610, so 5 extra in vNF passes.
            n.det[1].prod.CFOP = u"3102"_s;
            n.total.ICMSTot.vNF += 5;
            n.pag.detPag.first().vPag = n.total.ICMSTot.vNF;
        });
        doAdicionaLinha("pis-st que compoe o total", {}, [](TNFe &n, TConfiguracaoRegras &) {
            // With both indSoma flags at 1, PIS-ST and COFINS-ST add 2 + 3 = 5 to vNF; with the
            // flag at 0 the 2 must stay out.
            n.det[1].imposto.PISST.vPIS = 2;
            n.det[1].imposto.PISST.indSomaPISST = 1;
            n.det[1].imposto.COFINSST.vCOFINS = 3;
            n.det[1].imposto.COFINSST.indSomaCOFINSST = 1;
            n.total.ICMSTot.vNF += 5;
            n.pag.detPag.first().vPag = n.total.ICMSTot.vNF;
        });
        doAdicionaLinha("610 pis-st que nao compoe o total", { u"610"_s }, [](TNFe &n, TConfiguracaoRegras &) {
            n.det[1].imposto.PISST.vPIS = 2;
            n.det[1].imposto.PISST.indSomaPISST = 0;
            n.total.ICMSTot.vNF += 2;
            n.pag.detPag.first().vPag = n.total.ICMSTot.vNF;
        });
        doAdicionaLinha("item fora do total", { u"531"_s, u"532"_s, u"564"_s, u"610"_s },
            [](TNFe &n, TConfiguracaoRegras &) { n.det[1].prod.indTot = 0; });
        // The second item becomes a service: its value leaves the products, its PIS and COFINS go to ISSQNtot.
        doAdicionaLinha("servico nos totais do issqn", {}, [](TNFe &n, TConfiguracaoRegras &) {
            n.emit.IM = u"12345"_s;
            TDet &d = n.det[1];
            d.prod.NCM = u"00"_s;
            d.imposto.ISSQN.cListServ = u"01.01"_s;
            d.imposto.ISSQN.cMunFG = 3550308;
            TICMSTot &t = n.total.ICMSTot;
            // The item's ICMS values come off the totals before its ICMS is reset, since the reset
            // would zero them.
            t.vBC -= d.imposto.ICMS.vBC;
            t.vICMS -= d.imposto.ICMS.vICMS;
            d.imposto.ICMS = TICMS();
            t.vProd -= d.prod.vProd;
            t.vPIS -= d.imposto.PIS.vPIS;
            t.vCOFINS -= d.imposto.COFINS.vCOFINS;
            n.total.ISSQNtot.vServ = d.prod.vProd;
            n.total.ISSQNtot.vPIS = d.imposto.PIS.vPIS;
            n.total.ISSQNtot.vCOFINS = d.imposto.COFINS.vCOFINS;
        });
        // In an adjustment every item counted in the total is a product, services included.
        const auto servicoNosProdutos = [](int finNFe) {
            return TMutacao([finNFe](TNFe &n, TConfiguracaoRegras &) {
                n.emit.IM = u"12345"_s;
                n.ide.finNFe = finNFe;
                TDet &d = n.det[1];
                // Only PIS and COFINS move to ISSQNtot while vProd stays with the products; this
                // passes with finNFe 3 and trips 564 and 610 with finNFe 1.
                d.imposto.ISSQN.cListServ = u"01.01"_s;
                n.total.ICMSTot.vPIS -= d.imposto.PIS.vPIS;
                n.total.ICMSTot.vCOFINS -= d.imposto.COFINS.vCOFINS;
                n.total.ISSQNtot.vPIS = d.imposto.PIS.vPIS;
                n.total.ISSQNtot.vCOFINS = d.imposto.COFINS.vCOFINS;
            });
        };
        doAdicionaLinha("servico conta nos produtos do ajuste", {}, servicoNosProdutos(3));
        doAdicionaLinha("servico fora dos produtos da nota normal", { u"564"_s, u"610"_s }, servicoNosProdutos(1));
        const auto interestadualMesmaUF = [](bool combustivelOutraUF) {
            return TMutacao([combustivelOutraUF](TNFe &n, TConfiguracaoRegras &) {
                n.ide.idDest = 2;
                // An interstate operation delivered in the issuer's own UF trips 772, unless a
                // fuel item is consumed in another UF.
                n.entrega.UF = u"SP"_s;
                if (combustivelOutraUF)
                    n.det[0].prod.comb.UFCons = u"RJ"_s;
            });
        };
        doAdicionaLinha("772 interestadual com destino na uf", { u"772"_s }, interestadualMesmaUF(false));
        doAdicionaLinha("772 nao com combustivel consumido em outra uf", {}, interestadualMesmaUF(true));
    }
    void totais() { verificar(); }

    void pagamentos_data()
    {
        colunas();
        // Paying 10 more with no change trips 866, change of 5 trips 869, change of 10 passes, and
        // paying less passes.
        doAdicionaLinha("866 pago a mais sem troco", { u"866"_s },
            [](TNFe &n, TConfiguracaoRegras &) { n.pag.detPag.first().vPag += 10; });
        doAdicionaLinha("869 troco incorreto", { u"869"_s }, [](TNFe &n, TConfiguracaoRegras &) {
            n.pag.detPag.first().vPag += 10;
            n.pag.vTroco = 5;
        });
        doAdicionaLinha("troco correto passa", {}, [](TNFe &n, TConfiguracaoRegras &) {
            n.pag.detPag.first().vPag += 10;
            n.pag.vTroco = 10;
        });
        doAdicionaLinha(
            "pago a menos passa", {}, [](TNFe &n, TConfiguracaoRegras &) { n.pag.detPag.first().vPag -= 10; });
        // A return with three payments, one of them tPag 90, trips 871 once for each of the two
        // others.
        doAdicionaLinha("871 devolucao paga em dinheiro, uma vez por pagamento", { u"871"_s, u"871"_s },
            [](TNFe &n, TConfiguracaoRegras &) {
                n.ide.finNFe = 4;
                n.ide.NFref.resize(1);
                n.ide.NFref[0].refNFe = n.infNFe.ID.mid(3);
                n.pag.detPag.append(n.pag.detPag.first());
                n.pag.detPag.append(n.pag.detPag.first());
                n.pag.detPag[1].tPag = u"90"_s;
            });
        // At 3.10 an overpayment is not checked, and only 768 is reported.
        doAdicionaLinha("pagamentos so na versao 4.00", { u"768"_s }, [](TNFe &n, TConfiguracaoRegras &c) {
            c.VersaoDF = 3.10;
            n.pag.detPag.first().vPag += 10;
        });
    }
    void pagamentos() { verificar(); }

    void todasAsRegrasEmOrdem()
    {
        // One document breaking a rule of every table reports them in table order.
        TNFe n = nota_exemplo::Nota();
        TConfiguracaoRegras cfg = nota_exemplo::Configuracao();
        // One fault per group, from general rules to payments; NCM on det[0] reports item 1, and
        // cEAN on det[1] reports item 2.
        n.ide.cNF = 11111111;
        n.dest.xNome.clear();
        n.emit.IE = u"110042490115"_s;
        n.det[0].prod.NCM = u"61"_s;
        n.det[1].prod.cEAN = u"7891000315508"_s;
        n.total.ICMSTot.vFrete = 1;
        n.pag.detPag.first().vPag += 1;
        QCOMPARE(TRegrasNegocio::Violacoes(n, cfg),
            Esperadas({ u"897"_s, u"724"_s, u"209"_s, u"777:1"_s, u"611:2"_s, u"535"_s, u"866"_s }));
    }

    void textoDoDocumento()
    {
        TNFe n = nota_exemplo::Nota();
        n.dest.xNome.clear();
        n.ide.tpImp = 5;
        // The header carries nNF 123, and each message is followed by CRLF in rule order, 710
        // before 724.
        QCOMPARE(TRegrasNegocio::ErroRegrasdeNegocios(n, nota_exemplo::Configuracao()),
            u"Erro(s) nas Regras de negócios da NF-e: 123\r\n"
            u"710-Rejeição: NF-e com formato de DANFE inválido\r\n"
            u"724-Rejeição: NF-e sem o nome do destinatário\r\n"_s);
    }

    void textoDaLista()
    {
        TNotasFiscais notas;
        TNFe a = nota_exemplo::Nota();
        a.dest.xNome.clear();
        TNFe b = nota_exemplo::Nota();
        b.ide.nNF = 124;
        b.ide.cNF = 24681358;
        b.dest.xNome.clear();
        notas.Add().NFe = a;
        notas.Add().NFe = nota_exemplo::Nota();
        // The combined text holds each distinct note text once: the second a and the valid note
        // add nothing, while porNota keeps one entry per note, empty for the valid one.
        notas.Add().NFe = a; // the same text again
        notas.Add().NFe = b;
        QString erro;
        QStringList porNota;
        QVERIFY(!TRegrasNegocio::ValidarRegrasdeNegocios(notas, nota_exemplo::Configuracao(), &erro, &porNota));
        const QString textoA = u"Erro(s) nas Regras de negócios da NF-e: 123\r\n"
                               u"724-Rejeição: NF-e sem o nome do destinatário\r\n"_s;
        const QString textoB = u"Erro(s) nas Regras de negócios da NF-e: 124\r\n"
                               u"724-Rejeição: NF-e sem o nome do destinatário\r\n"_s;
        QCOMPARE(erro, textoA + u"\r\n"_s + textoB + u"\r\n"_s);
        QCOMPARE(porNota, QStringList({ textoA, QString(), textoA, textoB }));

        try {
            // Throws EQuillon whose message is a fixed header line followed by the same combined
            // text.
            TRegrasNegocio::doValidarRegrasdeNegocios(notas, nota_exemplo::Configuracao());
            QFAIL("no error raised");
        } catch (const EQuillon &e) {
            QCOMPARE(e.mensagem(), u"[VALIDAÇÃO REGRAS DE NEGÓCIO NF-E]\r\n"_s + erro);
        }

        TNotasFiscais boas;
        boas.Add().NFe = nota_exemplo::Nota(20);
        // erro is overwritten with an empty string on success, and porNota can be left out.
        QVERIFY(TRegrasNegocio::ValidarRegrasdeNegocios(boas, nota_exemplo::Configuracao(), &erro));
        QCOMPARE(erro, QString());
        // With no violations it returns without throwing.
        TRegrasNegocio::doValidarRegrasdeNegocios(boas, nota_exemplo::Configuracao());
    }

    void configuracaoDoDocumento()
    {
        TNFe n = nota_exemplo::Nota();
        n.ide.tpAmb = 1;
        n.ide.tpEmis = 6;
        n.infNFe.Versao = 3.10;
        // UF, ambient, emission form and version come from the note; Agora is left invalid.
        const TConfiguracaoRegras c = TConfiguracaoRegras::DoDocumento(n);
        QCOMPARE(c.UF, u"SP"_s);
        QCOMPARE(c.Ambiente, 1);
        QCOMPARE(c.FormaEmissao, 6);
        QCOMPARE(c.VersaoDF, 3.10);
        QVERIFY(!c.Agora.isValid());
    }

    void comparacaoComTolerancia_data()
    {
        QTest::addColumn<double>("a");
        QTest::addColumn<double>("b");
        QTest::addColumn<double>("t");
        QTest::addColumn<int>("resultado");
        // 0 means equal within tolerance, 1 means a above b, and -1 means below.
        QTest::newRow("iguais") << 10.0 << 10.0 << 0.001 << 0;
        // A difference at the tolerance itself still counts as equal.
        QTest::newRow("no limite") << 10.001 << 10.0 << 0.001 << 0;
        QTest::newRow("acima") << 10.0011 << 10.0 << 0.001 << 1;
        QTest::newRow("abaixo") << 9.998 << 10.0 << 0.001 << -1;
        // 0.1 + 0.2 is not exactly 0.3 in binary, yet compares equal even with zero tolerance.
        QTest::newRow("soma de binarios") << 0.1 + 0.2 << 0.3 << 0.0 << 0;
    }
    void comparacaoComTolerancia()
    {
        QFETCH(double, a);
        QFETCH(double, b);
        QFETCH(double, t);
        QFETCH(int, resultado);
        QCOMPARE(TRegrasNegocio::ToComparaValor(a, b, t), resultado);
    }
};

QTEST_GUILESS_MAIN(TstRegras)
#include "tst_regras.moc"
