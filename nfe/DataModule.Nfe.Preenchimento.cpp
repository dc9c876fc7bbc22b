/*
 * Turns one stored invoice into the single note held in FiscalNFe.NotasFiscais.
 * doCarregaDadosPreenchimentoNFe fills cdsCabecalho, cdsCliente, cdsTransportadora and cdsItem,
 * and doPreencherDadosNFe then runs the filling steps in a fixed order. Those steps also read
 * cdsEmissor and FiscalNFe.Configuracoes, so doConfiguraNFe has to run first. The steps pass state
 * to each other through the model itself (emit.CRT, ide.indFinal, dest UF) and through the members
 * fPossuiCsosn900, fICMSMonoRet and fqBCMonoRet. doValidarRegraNegocio checks the finished note.
 */
#include "DataModule.Nfe.h"

#include "Helper.Constantes.h"
#include "Helper.Ini.h"
#include "Nfe.Decimal.h"
#include "Quillon.Erro.h"
#include "Regras.Negocio.h"
#include "Service.Nfe.h"
#include "Validador.Fiscal.h"

#include <QLocale>

using namespace Qt::Literals::StringLiterals;

// The stored invoice is taken as composed: every amount comes from its column, exact, and only the few
// values the layout wants derived (vProd, qTrib, vUnTrib, vICMSOp, the monophasic amounts) are worked
// out here, in exact decimals, before they become the model's doubles.

namespace {

const TField &Campo(const TClientDataSet &aCds, const QString &aNome)
{
    return aCds.FieldByName(aNome);
}

QString Texto(const TClientDataSet &aCds, const QString &aNome)
{
    return Campo(aCds, aNome).AsString();
}

int Inteiro(const TClientDataSet &aCds, const QString &aNome)
{
    return Campo(aCds, aNome).AsInteger();
}

// The field's Value goes to the exact decimal type, so amounts are never read through a double
// before the one conversion in Valor.
TDecimal Decimal(const TClientDataSet &aCds, const QString &aNome)
{
    return TDecimal::doDeVariant(Campo(aCds, aNome).Value());
}

// The model holds doubles; the one conversion goes through the exact decimal text, so the writer
// rounds a value that is already the stored one.
double Valor(const TDecimal &aValor)
{
    return aValor.ToDouble();
}

double Valor(const TClientDataSet &aCds, const QString &aNome)
{
    return Valor(Decimal(aCds, aNome));
}

// Keeps only the ASCII digits, so "12.345-678" gives "12345678". Text with no digits, such as
// "ISENTO", gives an empty string, and callers use that as "absent".
QString Digitos(const QString &aTexto)
{
    QString r;
    r.reserve(aTexto.size());
    for (const QChar c : aTexto)
        if (c >= u'0' && c <= u'9')
            r.append(c);
    return r;
}

// The stored date-times are the shop's wall clock without a zone; some drivers hand them back marked as
// UTC, which would move the emission hours away.
QDateTime DataHoraLocal(const TField &aCampo)
{
    // Rebuilding from the date and time parts drops any zone marking but keeps the clock reading.
    // A NULL or unreadable value gives a null QDateTime.
    const QDateTime d = aCampo.AsDateTime();
    return d.isValid() ? QDateTime(d.date(), d.time()) : QDateTime();
}

// Takes at most nine digits, so the value always fits in an int. A CEP "01310-100" becomes
// 1310100, because the leading zero is lost in the number, and text with no digits gives 0.
int DigitosInteiro(const QString &aTexto)
{
    return Digitos(aTexto).left(9).toInt();
}

// EAN-13: thirteen digits whose last is the GS1 check digit of the first twelve.
bool IsEan13(const QString &aGtin)
{
    // The GS1 weights alternate 1 and 3, starting with 1 on the first digit. For 4006381333931 the
    // first twelve digits sum to 89, (10 - 9) % 10 = 1, and that matches the last digit.
    const QString g = aGtin.trimmed();
    if (g.size() != 13)
        return false;
    int soma = 0;
    for (int i = 0; i < 13; ++i) {
        // isDigit also accepts non-ASCII digits, so the second test limits the code to '0'..'9'.
        if (!g.at(i).isDigit() || g.at(i).unicode() > u'9')
            return false;
        if (i < 12)
            soma += (g.at(i).unicode() - u'0') * (i % 2 == 0 ? 1 : 3);
    }
    return (10 - soma % 10) % 10 == g.at(12).unicode() - u'0';
}

QString Numero5(int aNumero)
{
    // Pads to five digits, so 42 gives "00042". Longer numbers are not cut.
    return u"%1"_s.arg(aNumero, 5, 10, QChar(u'0'));
}

// Runs one step of the filling; whatever fails comes out as one error with the step's prefix.
template<typename F> void doEtapa(const QString &aPrefixo, F &&aEtapa)
{
    // Only EQuillon and std::exception are rewrapped. Any other thrown type passes through without
    // the prefix.
    try {
        aEtapa();
    } catch (const EQuillon &e) {
        throw EQuillon(aPrefixo + e.mensagem());
    } catch (const std::exception &e) {
        throw EQuillon(aPrefixo + QString::fromUtf8(e.what()));
    }
}

// The IPI situation codes doPreencherItens accepts. An item with a code outside this list stops
// the whole filling.
const QStringList CST_IPI = { u"00"_s, u"49"_s, u"50"_s, u"99"_s, u"01"_s, u"02"_s, u"03"_s, u"04"_s, u"05"_s, u"51"_s,
    u"52"_s, u"53"_s, u"54"_s, u"55"_s };
// The freight modes doPreencherTransportadora accepts. With 9 it leaves the transporter group out.
const QList<int> MOD_FRETE = { 0, 1, 2, 3, 4, 9 };
} // namespace

// Loads the four datasets for one number, series and environment. The customer set must be
// non-empty only when aIdCliente is positive, so 0 or a negative id accepts an invoice with no
// customer row.
void TdmNFe::doCarregaDadosPreenchimentoNFe(int aNumero, int aSerie, const QString &aAmbiente, qint64 aIdCliente)
{
    doEtapa(u"[CARREGAR DADOS DA NF-E]\r\n"_s, [&] {
        TServiceNfe::doCarregaDataSetNotaFiscal(
            aNumero, aSerie, cdsCabecalho, cdsCliente, cdsTransportadora, cdsItem, aAmbiente, aIdCliente);
        if (cdsCabecalho.IsEmpty())
            throw EQuillon(u"DADOS DA NF-E "_s + Numero5(aNumero) + u" NÃO ENCONTRADOS !"_s);
        if (aIdCliente > 0 && cdsCliente.IsEmpty())
            throw EQuillon(u"DADOS DO CLIENTE CÓD.: "_s + QString::number(aIdCliente) + u" NÃO ENCONTRADOS !"_s);
        if (cdsItem.IsEmpty())
            throw EQuillon(u"ITENS DA NF-E "_s + Numero5(aNumero) + u" NÃO ENCONTRADOS !"_s);
    });
}

void TdmNFe::doPreencherDadosNFe()
{
    // These accumulate across the item loop and are read by the totals step, so they are reset
    // here and a previous invoice cannot leak into this one.
    fPossuiCsosn900 = false;
    fICMSMonoRet = 0;
    fqBCMonoRet = 0;
    // The order matters. The header step creates the note that NotaF returns. The recipient step
    // sets ide.indFinal and the destination UF, which the items use. The items set the flags and
    // monophasic sums that the totals read.
    const std::pair<QString, void (TdmNFe::*)()> etapas[] = {
        { u"Preenchendo Cabeçalho ..."_s, &TdmNFe::doPreencherCabecalho },
        { u"Preenchendo Dados do Emitente ..."_s, &TdmNFe::doPreencherEmitente },
        { u"Preenchendo Dados do Destinatário ..."_s, &TdmNFe::doPreencherDestinatario },
        { u"Preenchendo Transportadora ..."_s, &TdmNFe::doPreencherTransportadora },
        { u"Preenchendo Volumes da Nota ..."_s, &TdmNFe::doPreencherVolume },
        { u"Preenchendo NF-e Referenciada ..."_s, &TdmNFe::doPreencherNFeRerenciada },
        { u"Preenchendo Itens da Nota ..."_s, &TdmNFe::doPreencherItens },
        { u"Preenchendo Formas de Pagamento ..."_s, &TdmNFe::doPreencherFormaPagamento },
        { u"Preenchendo Totalizadores ..."_s, &TdmNFe::doPreencherTotalizadores },
        { u"Preenchendo Rodapé ..."_s, &TdmNFe::doPreencherRodape },
    };
    // The status window is closed on both paths, and the bare throw rethrows the step's own
    // exception unchanged.
    try {
        for (const auto &[texto, etapa] : etapas) {
            doMensagemStatus(QString(), texto);
            (this->*etapa)();
        }
    } catch (...) {
        doFecharMensagem();
        throw;
    }
    doFecharMensagem();
}

void TdmNFe::doPreencherCabecalho()
{
    doEtapa(u"[CABEÇALHO NF-E]\r\n"_s, [&] {
        // The model holds one note at a time. Clearing it before Add makes a second filling start
        // from an empty note rather than append a second one.
        FiscalNFe.NotasFiscais.Clear();
        fNotaF = &FiscalNFe.NotasFiscais.Add();
        TIde &ide = fNotaF->NFe.ide;
        const TClientDataSet &c = cdsCabecalho;
        ide.natOp = Texto(c, u"NATUREZA_OPERACAO"_s);
        ide.indPag = Inteiro(c, u"FORMA_PAGAMENTO"_s);
        ide.mod = 55;
        ide.serie = Inteiro(c, u"SERIE"_s);
        ide.nNF = Inteiro(c, u"NUMERO"_s);
        ide.dhEmi = DataHoraLocal(Campo(c, u"DT_EMISSAO"_s));
        ide.dhSaiEnt = DataHoraLocal(Campo(c, u"DTHR_SAIDA"_s));
        ide.tpNF = Inteiro(c, u"TIPO_NFE"_s);
        // Only "P" gives production (1). Any other value, empty included, gives homologation (2).
        ide.tpAmb = Texto(c, u"AMBIENTE"_s) == u"P"_s ? 1 : 2;
        ide.verProc = u"1.0.0.0"_s;
        // cdsEmissor is the issuer that doConfiguraNFe loaded, so the code and city come from the
        // current issuer row.
        ide.cUF = TValidadorFiscal::ToCodigoUF(Texto(cdsEmissor, u"UF"_s));
        ide.cMunFG = Inteiro(cdsEmissor, u"CIDADE"_s);
        ide.finNFe = Inteiro(c, u"FINALIDADE"_s);
        ide.tpImp = 1;
        ide.cNF = Inteiro(c, u"CODIGO_NUMERICO"_s);
        ide.indPres = Inteiro(c, u"TIPO_ATENDIMENTO"_s);
        // The authorisers refuse the intermediary indicator for presence 0, 1 and 5: it belongs only to
        // the remote sales (2, 3, 4) and "others" (9), where "no intermediary" is the program's answer.
        ide.indIntermed = (ide.indPres == 2 || ide.indPres == 3 || ide.indPres == 4 || ide.indPres == 9) ? 0 : -1;
        // The column stores the destination as 0-based, and the layout counts from 1.
        ide.idDest = Inteiro(c, u"DESTINO_OPERACAO"_s) + 1;
        // Adding one undoes the minus one applied when TIPO_ENVIO was read, so a column holding 1
        // gives tpEmis 1 again.
        ide.tpEmis = int(FiscalNFe.Configuracoes.FormaEmissao) + 1;
        // Outside normal emission the layout wants the moment the issuer entered contingency and why;
        // in normal emission both must be absent.
        if (ide.tpEmis != 1) {
            ide.dhCont = DataHoraLocal(Campo(cdsEmissor, u"CONTINGENCIA_DTHR"_s));
            ide.xJust = Texto(cdsEmissor, u"CONTINGENCIA_JUSTIFICATIVA"_s).trimmed();
        } else {
            ide.dhCont = QDateTime();
            ide.xJust.clear();
        }
        fNotaF->NFe.infNFe.ID.clear();

        // The technical-responsible group is filled only when the parameter asks for it; its
        // values come from the SOFTWARE_HOUSE section of the ini.
        if (THelperIni::doLeBooleanPadrao(Ini::PARAMETROS, Ini::EXIGE_RESPONSAVEL_TECNICO)) {
            TInfRespTec &r = fNotaF->NFe.infRespTec;
            r.CNPJ = THelperIni::doLeStringPadrao(Ini::SOFTWARE_HOUSE, Ini::CNPJ);
            r.xContato = THelperIni::doLeStringPadrao(Ini::SOFTWARE_HOUSE, Ini::CONTATO);
            r.email = THelperIni::doLeStringPadrao(Ini::SOFTWARE_HOUSE, Ini::EMAIL);
            r.fone = THelperIni::doLeStringPadrao(Ini::SOFTWARE_HOUSE, Ini::FONE);
            r.idCSRT = THelperIni::doLeInteger(Ini::SOFTWARE_HOUSE, Ini::ID_CSRT, 0);
            r.hashCSRT = THelperIni::doLeString(Ini::SOFTWARE_HOUSE, Ini::HASH_CRT, QString());
        }
    });
}

void TdmNFe::doPreencherEmitente()
{
    doEtapa(u"[PREENCHIMENTO EMITENTE DA NF-E]\r\n"_s, [&] {
        TEmit &e = NotaF().NFe.emit;
        const TClientDataSet &c = cdsEmissor;
        // The issuer's CNPJ, IE and phone go out as stored. Unlike the recipient's, they are not
        // reduced to digits here.
        e.CNPJCPF = Texto(c, u"CNPJ"_s);
        e.IE = Texto(c, u"IE"_s);
        e.xNome = Texto(c, u"RAZAO_SOCIAL"_s);
        e.enderEmit.fone = Texto(c, u"FONE"_s);
        e.enderEmit.CEP = DigitosInteiro(Texto(c, u"CEP"_s));
        e.enderEmit.xLgr = Texto(c, u"ENDERECO"_s);
        e.enderEmit.nro = Texto(c, u"NUMERO"_s);
        e.enderEmit.xBairro = Texto(c, u"BAIRRO"_s);
        e.enderEmit.cMun = Inteiro(c, u"CIDADE"_s);
        e.enderEmit.xMun = Texto(c, u"DESC_CIDADE"_s);
        e.enderEmit.UF = Texto(c, u"UF"_s);
        // 1058 is the layout's code for Brazil; every address in this step is Brazilian.
        e.enderEmit.cPais = 1058;
        e.enderEmit.xPais = u"BRASIL"_s;
        e.CRT = Inteiro(c, u"CRT"_s);
    });
}

void TdmNFe::doPreencherDestinatario()
{
    doEtapa(u"[PREENCHIMENTO DESTINATÁRIO NF-E]\r\n"_s, [&] {
        TNFe &nfe = NotaF().NFe;
        TDest &d = nfe.dest;
        const TClientDataSet &c = cdsCliente;
        const bool contribuinte = Texto(c, u"CONTRIBUINTE"_s) == u"S"_s;
        // ide.indFinal is set here and read later by doPreencherItens and
        // doPreencherTotalizadores, so this step must come before them.
        nfe.ide.indFinal = IsClienteConsumidorFinal() ? 1 : 0;
        // A customer marked "S" is a contributor (1). Anything else is sent as non-contributor
        // (9).
        d.indIEDest = contribuinte ? 1 : 9;
        d.IE.clear();
        // The IE is sent only for legal persons whose IE_RG has digits. Otherwise it stays
        // cleared, as set just above.
        if (Texto(c, u"TIPO_PESSOA"_s) == u"J"_s && !Digitos(Texto(c, u"IE_RG"_s)).isEmpty())
            d.IE = Digitos(Texto(c, u"IE_RG"_s));
        d.CNPJCPF = Digitos(Texto(c, u"CNPJ_CPF"_s));
        d.ISUF.clear();
        d.xNome = Texto(c, u"NOME"_s);
        d.enderDest.fone = Texto(c, u"FONE"_s);
        d.enderDest.CEP = DigitosInteiro(Texto(c, u"CEP"_s));
        d.enderDest.xLgr = Texto(c, u"ENDERECO"_s);
        d.enderDest.nro = Texto(c, u"NUMERO"_s);
        d.enderDest.xCpl.clear();
        d.enderDest.xBairro = Texto(c, u"BAIRRO"_s);
        d.enderDest.cMun = Inteiro(c, u"CIDADE"_s);
        d.enderDest.xMun = Texto(c, u"MUNICIPIO"_s);
        d.enderDest.UF = Texto(c, u"UF"_s);
        d.enderDest.cPais = 1058;
        d.enderDest.xPais = u"BRASIL"_s;
        d.email.clear();

        // Without the flag set to 1, the delivery group is left untouched.
        if (Inteiro(cdsCabecalho, u"USAR_ENDERECO_ENTREGA"_s) != 1)
            return;
        TLocal &l = nfe.entrega;
        // The delivery IE goes out only for contributors, and only when it holds digits.
        if (contribuinte && !Digitos(Texto(c, u"IE_RG_ENTREGA"_s)).isEmpty())
            l.IE = Digitos(Texto(c, u"IE_RG_ENTREGA"_s));
        // Each of the seven delivery fields must be non-blank. Complement and delivery document
        // are optional.
        for (const QString &campo : { u"ENDERECO_ENTREGA"_s, u"NUMERO_ENTREGA"_s, u"BAIRRO_ENTREGA"_s,
                 u"MUNICIPIO_ENTREGA"_s, u"CIDADE_ENTREGA"_s, u"UF_ENTREGA"_s, u"CEP_ENTREGA"_s })
            if (Texto(c, campo).trimmed().isEmpty())
                throw EQuillon(
                    u"Endereço de Entrega está incompleto, verifique:\r\n- CEP, Rua, Número, Bairro, Cidade, "
                    "UF e Código do IBGE"_s);
        // The layout wants the document of whoever receives at the place; without one of its own the
        // place is the customer's.
        const QString documento = Digitos(Texto(c, u"CNPJ_CPF_ENTREGA"_s));
        l.CNPJCPF = documento.isEmpty() ? d.CNPJCPF : documento;
        l.xNome = Texto(c, u"NOME"_s);
        l.fone = Texto(c, u"FONE"_s);
        l.xLgr = Texto(c, u"ENDERECO_ENTREGA"_s);
        l.nro = Texto(c, u"NUMERO_ENTREGA"_s);
        l.xCpl = Texto(c, u"COMPLEMENTO_ENTREGA"_s);
        l.xBairro = Texto(c, u"BAIRRO_ENTREGA"_s);
        l.xMun = Texto(c, u"MUNICIPIO_ENTREGA"_s);
        l.cMun = Inteiro(c, u"CIDADE_ENTREGA"_s);
        l.UF = Texto(c, u"UF_ENTREGA"_s);
        l.CEP = DigitosInteiro(Texto(c, u"CEP_ENTREGA"_s));
        l.cPais = 1058;
        l.xPais = u"BRASIL"_s;
    });
}

void TdmNFe::doPreencherTransportadora()
{
    doEtapa(u"[TRANSPORTADORA NF-E]\r\n"_s, [&] {
        TTransp &t = NotaF().NFe.transp;
        // An unknown mode stops the filling before anything from the transporter is written.
        const int modFrete = Inteiro(cdsCabecalho, u"TIPOFRETE"_s);
        if (!MOD_FRETE.contains(modFrete))
            throw EQuillon(u"Tipo de Frete \"%1\" desconhecido."_s.arg(modFrete));
        t.modFrete = modFrete;
        const TClientDataSet &c = cdsTransportadora;
        // modFrete is kept even when the transporter group is skipped: for mode 9, for no
        // transporter row, or for a blank name.
        if (modFrete == 9 || c.IsEmpty() || Texto(c, u"RAZAO_SOCIAL"_s).trimmed().isEmpty())
            return;
        t.transporta.CNPJCPF = Texto(c, u"CNPJ_CPF"_s);
        t.transporta.xNome = Texto(c, u"RAZAO_SOCIAL"_s);
        t.transporta.xEnder = Texto(c, u"ENDERECO"_s);
        t.transporta.xMun = Texto(c, u"CIDADE_DESCRICAO"_s);
        t.transporta.UF = Texto(c, u"UF"_s);
        // Any registered number goes out (most states' numbers have fewer than twelve digits); "ISENTO"
        // and other words carry none and leave the tag out.
        t.transporta.IE = Digitos(Texto(c, u"IE_RG"_s));
    });
}

void TdmNFe::doPreencherVolume()
{
    doEtapa(u"[VOLUME NF-E]\r\n"_s, [&] {
        TTransp &t = NotaF().NFe.transp;
        // Clearing first keeps a repeated filling from adding a second volume. At most one volume
        // is ever written.
        t.vol.clear();
        const TClientDataSet &c = cdsCabecalho;
        // A blank species is taken as "no volume information".
        if (Texto(c, u"VOL_ESPECIE"_s).trimmed().isEmpty())
            return;
        TVol v;
        v.qVol = Inteiro(c, u"VOL_QUANTIDADE"_s);
        v.esp = Texto(c, u"VOL_ESPECIE"_s);
        v.marca = Texto(c, u"VOL_MARCA"_s);
        v.nVol = Texto(c, u"VOL_NUMERO"_s);
        v.pesoL = Valor(c, u"VOL_PESOLIQUIDO"_s);
        v.pesoB = Valor(c, u"VOL_PESOBRUTO"_s);
        t.vol.append(v);
    });
}

void TdmNFe::doPreencherNFeRerenciada()
{
    doEtapa(u"[REFERENCIAR NF-E]\r\n"_s, [&] {
        TIde &ide = NotaF().NFe.ide;
        ide.NFref.clear();
        const QString referencias = Texto(cdsCabecalho, u"NFE_REFERENCIADA"_s).trimmed();
        // Complementary (2) and return (4) invoices must reference an origin key. For other
        // purposes the field may be empty.
        if ((ide.finNFe == 2 || ide.finNFe == 4) && referencias.isEmpty())
            throw EQuillon(u"NF-e Complementar ou Devolução é necessário informar Chave de Acesso da NF-e de Origem"_s);
        if (referencias.isEmpty())
            return;
        // Keys are comma-separated and blank parts are skipped, so "K1, ,K2" gives two references.
        // The keys themselves are not checked here.
        for (const QString &parte : referencias.split(u',')) {
            const QString chave = parte.trimmed();
            if (chave.isEmpty())
                continue;
            TNFref r;
            r.refNFe = chave;
            ide.NFref.append(r);
        }
    });
}

void TdmNFe::doPreencherItens()
{
    doEtapa(u"[PREENCHIMENO ITEM NF-E]\r\n"_s, [&] {
        TNFe &nfe = NotaF().NFe;
        // CRT 2 or 3 takes the normal-regime tax path. Any other CRT takes the Simples path with
        // CSOSN.
        nfe.det.clear();
        const int crt = nfe.emit.CRT;
        const bool regimeNormal = crt == 2 || crt == 3;
        const bool consumidorFinal = nfe.ide.indFinal == 1;
        const bool devolucao = nfe.ide.finNFe == 4;
        TDecimal monoRet;
        TDecimal qMonoRet;
        const TClientDataSet &c = cdsItem;
        int n = 0;
        // Walks every row of cdsItem. nItem counts from 1 in dataset order.
        for (cdsItem.First(); !cdsItem.Eof(); cdsItem.Next()) {
            TDet det;
            det.nItem = ++n;
            TProd &p = det.prod;
            p.indTot = 1;
            p.xPed = Texto(c, u"PEDIDO"_s);
            p.nItemPed = Texto(c, u"ITEM_PEDIDO"_s);
            const QString codigo = Texto(c, u"CODIGO"_s).trimmed();
            // An item without its own code is identified by its product id.
            p.cProd = codigo.isEmpty() ? Texto(c, u"ID_PRODUTO"_s) : codigo;
            const QString gtin = Texto(c, u"GTIN"_s).trimmed();
            // Anything that is not a valid thirteen-digit EAN, blank or another length included,
            // goes out as "SEM GTIN".
            p.cEAN = IsEan13(gtin) ? gtin : u"SEM GTIN"_s;
            p.cEANTrib = p.cEAN;
            p.xProd = Texto(c, u"DESCRICAO"_s);
            p.NCM = Texto(c, u"NCM"_s);
            p.EXTIPI.clear();
            p.CFOP = Texto(c, u"CFOP"_s);
            p.CEST = Texto(c, u"CEST_1"_s);
            p.uCom = Texto(c, u"UND"_s);
            const TDecimal quantidade = Decimal(c, u"QUANTIDADE"_s);
            const TDecimal unitario = Decimal(c, u"VL_UNITARIO"_s);
            // vProd is the exact product rounded to two places. For example, 2.5 × 3.333 = 8.3325
            // goes out as 8.33.
            const TDecimal vProd = (quantidade * unitario).doArredonda(2);
            p.qCom = Valor(quantidade);
            p.vUnCom = Valor(unitario);
            p.vProd = Valor(vProd);
            const QString undTrib = Texto(c, u"UND_TRIBUTAVEL"_s).trimmed();
            p.uTrib = undTrib.isEmpty() ? Texto(c, u"UND_VENDA"_s) : undTrib;
            const TDecimal qTribProduto = Decimal(c, u"QUANTIDADE_TRIBUTAVEL"_s);
            TDecimal qTrib = quantidade;
            // Both quantities must be positive to derive the taxable unit. For example, 10 boxes
            // with 12 taxable units each give qTrib 120. With vProd 150.00, vUnTrib is 150.00 /
            // 120 = 1.25, divided at ten places and rounded to five.
            if (quantidade.IsPositivo() && qTribProduto.IsPositivo()) {
                qTrib = (quantidade * qTribProduto).doArredonda(2);
                // A qTrib that rounds to zero, such as 0.001 × 2, falls back to the commercial
                // unit price instead of dividing by zero.
                p.vUnTrib = qTrib.IsZero() ? Valor(unitario) : Valor(vProd.doDivide(qTrib, 10).doArredonda(5));
            } else {
                p.vUnTrib = Valor(unitario);
            }
            p.qTrib = Valor(qTrib);
            p.vFrete = Valor(c, u"VL_FRETE"_s);
            p.vSeg = Valor(c, u"VL_SEGURO"_s);
            p.vDesc = Valor(c, u"VL_DESCONTO"_s);
            p.vOutro = Valor(c, u"VL_OUTROS"_s);
            const QString anp = Texto(c, u"ANP"_s).trimmed();
            // The fuel group is written only for a real ANP code; "0" counts as none. UFCons takes
            // the recipient's UF, already filled by the earlier step.
            if (!anp.isEmpty() && anp != u"0"_s) {
                p.comb.cProdANP = anp;
                p.comb.UFCons = nfe.dest.enderDest.UF;
                p.comb.descANP = Texto(c, u"DESCRICAO_ANP"_s);
                p.comb.pGLP = Valor(c, u"PORCENTAGEM_GLP"_s);
                p.comb.pGNn = Valor(c, u"PORCENTAGEM_GNN"_s);
                p.comb.pGNi = Valor(c, u"PORCENTAGEM_GNI"_s);
                p.comb.vPart = Valor(c, u"VALOR_PARTIDA"_s);
            }
            det.infAdProd = Texto(c, u"INF_ADICIONAL"_s);

            TImposto &imp = det.imposto;
            // The approximate tax goes out only for final consumers on non-return invoices, the
            // same rule the totals step applies.
            if (!devolucao && consumidorFinal)
                imp.vTotTrib = Valor(c, u"VAPROXI_IMPOSTO"_s);
            TICMS &icms = imp.ICMS;
            icms.orig = Inteiro(c, u"ORIGEM"_s);
            const QString cst = Texto(c, u"CST"_s).trimmed();
            if (regimeNormal) {
                icms.CST = cst;
                icms.modBC = Inteiro(c, u"MODALIDADE_ICMS"_s);
                icms.vBC = Valor(c, u"ICMS_VBASE"_s);
                icms.pICMS = Valor(c, u"ICMS_ALIQUOTA"_s);
                const TDecimal vICMS = Decimal(c, u"ICMS_VIMPOSTO"_s);
                const TDecimal vICMSDif = Decimal(c, u"VIMPOSTO_ICMS_DIFERIMENTO"_s);
                icms.vICMS = Valor(vICMS);
                icms.pRedBC = Valor(c, u"REDUCAO_BC_ICMS"_s);
                icms.vICMSDif = Valor(vICMSDif);
                // The operation's ICMS is the charged ICMS plus the deferred ICMS, added exactly:
                // 12.00 + 6.00 gives 18.00.
                icms.vICMSOp = Valor(vICMS + vICMSDif);
                icms.pDif = Valor(c, u"ALIQUOTA_ICMS_DIFERIMENTO"_s);
                icms.modBCST = Inteiro(c, u"MODALIDADE_ICMS_ST"_s);
                icms.pMVAST = Valor(c, u"ICMSST_MVA"_s);
                icms.vBCST = Valor(c, u"ICMSST_VBASE"_s);
                icms.pICMSST = Valor(c, u"ICMSST_ALIQUOTA"_s);
                icms.vICMSST = Valor(c, u"ICMSST_VIMPOSTO"_s);
                icms.pRedBCST = Valor(c, u"REDUCAO_BC_ICMS_ST"_s);
                imp.PIS.CST = Texto(c, u"PIS_CST"_s);
                imp.PIS.vBC = Valor(c, u"PIS_VBASE"_s);
                imp.PIS.pPIS = Valor(c, u"PIS_ALIQUOTA"_s);
                imp.PIS.vPIS = Valor(c, u"PIS_VIMPOSTO"_s);
                imp.PIS.qBCProd = imp.PIS.vAliqProd = 0;
                imp.COFINS.CST = Texto(c, u"COFINS_CST"_s);
                imp.COFINS.vBC = Valor(c, u"COFINS_VBASE"_s);
                imp.COFINS.pCOFINS = Valor(c, u"COFINS_ALIQUOTA"_s);
                imp.COFINS.vCOFINS = Valor(c, u"COFINS_VIMPOSTO"_s);
                imp.COFINS.qBCProd = imp.COFINS.vAliqProd = 0;
                // The interstate destination group exists only for a positive destination amount.
                // Zero or NULL leaves it out.
                if (Decimal(c, u"V_ICMS_UF_DEST"_s).IsPositivo()) {
                    TICMSUFDest &u = imp.ICMSUFDest;
                    u.vBCUFDest = Valor(c, u"V_BC_UF_DEST"_s);
                    u.pICMSUFDest = Valor(c, u"P_ICMS_UF_DEST"_s);
                    u.pICMSInter = Valor(c, u"P_ICMS_INTER"_s);
                    u.pICMSInterPart = Valor(c, u"P_ICMS_INTER_PART"_s);
                    u.vICMSUFDest = Valor(c, u"V_ICMS_UF_DEST"_s);
                    u.vICMSUFRemet = Valor(c, u"V_ICMS_UF_REMET"_s);
                }
            } else {
                // Simples issuers send the code as CSOSN, except 61, which the layout carries as a
                // CST.
                icms.pCredSN = Valor(c, u"SN_ALIQCREDITO"_s);
                icms.vCredICMSSN = Valor(c, u"SN_VCREDITO"_s);
                if (cst == u"61"_s)
                    icms.CST = cst;
                else
                    icms.CSOSN = cst;
                icms.modBC = Inteiro(c, u"MODALIDADE_ICMS"_s);
                // The Simples path zeroes its own ICMS and resets PIS and COFINS to their defaults
                // with only the CST. CSOSN 900 is the one case that then copies the stored
                // amounts.
                icms.vBC = icms.pICMS = icms.vICMS = icms.pRedBC = 0;
                icms.modBCST = Inteiro(c, u"MODALIDADE_ICMS_ST"_s);
                icms.pMVAST = Valor(c, u"ICMSST_MVA"_s);
                icms.vBCST = Valor(c, u"ICMSST_VBASE"_s);
                icms.pICMSST = Valor(c, u"ICMSST_ALIQUOTA"_s);
                icms.vICMSST = Valor(c, u"ICMSST_VIMPOSTO"_s);
                icms.pRedBCST = 0;
                imp.PIS = TPIS();
                imp.PIS.CST = Texto(c, u"PIS_CST"_s);
                imp.COFINS = TCOFINS();
                imp.COFINS.CST = Texto(c, u"COFINS_CST"_s);
                if (cst == u"900"_s) {
                    icms.vBC = Valor(c, u"ICMS_VBASE"_s);
                    icms.pICMS = Valor(c, u"ICMS_ALIQUOTA"_s);
                    icms.vICMS = Valor(c, u"ICMS_VIMPOSTO"_s);
                    icms.pRedBC = Valor(c, u"REDUCAO_BC_ICMS"_s);
                    // For CSOSN 900 the ST base mode is fixed at 4, whatever the item row holds.
                    icms.modBCST = 4;
                    imp.PIS.vBC = Valor(c, u"PIS_VBASE"_s);
                    imp.PIS.pPIS = Valor(c, u"PIS_ALIQUOTA"_s);
                    imp.PIS.vPIS = Valor(c, u"PIS_VIMPOSTO"_s);
                    imp.COFINS.vBC = Valor(c, u"COFINS_VBASE"_s);
                    imp.COFINS.pCOFINS = Valor(c, u"COFINS_ALIQUOTA"_s);
                    imp.COFINS.vCOFINS = Valor(c, u"COFINS_VIMPOSTO"_s);
                }
            }
            if (cst == u"61"_s) {
                // Each item's amount is the one written (two places), so the total is their exact sum.
                const TDecimal adRem = Decimal(c, u"ALIQUOTA_ADREM_ICMS_RET"_s);
                // For example, an ad rem rate of 1.4 on qTrib 35.5 gives 49.70. The rounded
                // per-item values are what get summed into the totals.
                const TDecimal vMono = (adRem * qTrib).doArredonda(2);
                icms.qBCMonoRet = Valor(qTrib);
                icms.adRemICMSRet = Valor(adRem);
                icms.vICMSMonoRet = Valor(vMono);
                monoRet += vMono;
                qMonoRet += qTrib;
            }
            // Previously retained ST is sent only for CSOSN 500 or CST 60 when the buyer is not a
            // final consumer. Each amount is rounded to two places first.
            if (!consumidorFinal && (cst == u"500"_s || cst == u"60"_s)) {
                icms.pST = Valor(Decimal(c, u"ICMSSTRET_ALIQUOTA"_s).doArredonda(2));
                icms.vBCSTRet = Valor(Decimal(c, u"ICMSST_RETVALOR_BASE"_s).doArredonda(2));
                icms.vICMSSTRet = Valor(Decimal(c, u"ICMSSTRET_RETIDO_ANTERIORMENTE"_s).doArredonda(2));
                icms.vICMSSubstituto = Valor(Decimal(c, u"ICMSSTRET_SUBSTITUTO"_s).doArredonda(2));
            }
            // Either code makes the totals step carry the ICMS, PIS and COFINS totals even for a
            // Simples issuer.
            if (cst == u"900"_s || (regimeNormal && cst == u"90"_s))
                fPossuiCsosn900 = true;
            if (devolucao) {
                det.impostoDevol.pDevol = Valor(c, u"DEVOLUCAO_PORCENTAGEM"_s);
                det.impostoDevol.vIPIDevol = Valor(c, u"IPI_VDEVOLUCAO"_s);
            }
            const QString cstIpi = Texto(c, u"IPI_CST"_s).trimmed();
            // The IPI group is written only when the item has a CST, and an unknown CST is
            // refused.
            if (!cstIpi.isEmpty()) {
                if (!CST_IPI.contains(cstIpi))
                    throw EQuillon(u"Situação tributária do IPI \"%1\" desconhecida."_s.arg(cstIpi));
                imp.IPI.CST = cstIpi;
                // An item stored without its legal framework keeps the layout's "other" code.
                const QString enq = Texto(c, u"IPI_ENQUADRAMENTO"_s).trimmed();
                imp.IPI.cEnq = enq.isEmpty() ? u"999"_s : enq;
                imp.IPI.vBC = Valor(c, u"IPI_VBASE"_s);
                imp.IPI.pIPI = Valor(c, u"IPI_ALIQUOTA"_s);
                imp.IPI.vIPI = Valor(c, u"IPI_VIMPOSTO"_s);
            }
            nfe.det.append(det);
        }
        // The exact sums are kept scaled at four places and rebuilt with doDeEscalado(…, 4) in
        // doPreencherTotalizadores. The quantity is rounded to two places first; the amount is
        // already a sum of two-place values.
        fICMSMonoRet = monoRet.ToEscalado(4);
        fqBCMonoRet = qMonoRet.doArredonda(2).ToEscalado(4);
    });
}

void TdmNFe::doPreencherFormaPagamento()
{
    doEtapa(u"[PREENCHIMENTO FORMAS DE PAGAMENTO DA NF-E]\r\n"_s, [&] {
        TPag &pag = NotaF().NFe.pag;
        // One payment line covers the whole invoice total, and clearing first keeps a repeated
        // filling to that one line.
        pag.detPag.clear();
        TDetPag d;
        d.tPag = Texto(cdsCabecalho, u"MEIO_PAGAMENTO"_s).trimmed();
        // Codes 03 and 04 get integration type 2. Code 90 carries no amount, and 99 gets the fixed
        // description text.
        if (d.tPag == u"03"_s || d.tPag == u"04"_s)
            d.tpIntegra = 2;
        if (d.tPag != u"90"_s)
            d.vPag = Valor(cdsCabecalho, u"VL_TOTAL_NF"_s);
        if (d.tPag == u"99"_s)
            d.xPag = u"Outra Forma de Pagamento"_s;
        pag.detPag.append(d);
    });
}

void TdmNFe::doPreencherTotalizadores()
{
    doEtapa(u"[PREENCHIMENTO TOTALIZADORES DA NF-E]\r\n"_s, [&] {
        TNFe &nfe = NotaF().NFe;
        TICMSTot &t = nfe.total.ICMSTot;
        const TClientDataSet &c = cdsCabecalho;
        // Starting from a default group keeps fields that are not set below at their defaults.
        t = TICMSTot();
        // ICMS, PIS and COFINS totals go out for the normal regime, or for Simples when any item
        // set fPossuiCsosn900 in doPreencherItens.
        if (fPossuiCsosn900 || nfe.emit.CRT == 2 || nfe.emit.CRT == 3) {
            t.vBC = Valor(c, u"VL_BASE_ICMS"_s);
            t.vICMS = Valor(c, u"VL_ICMS"_s);
            t.vPIS = Valor(c, u"VL_PIS"_s);
            t.vCOFINS = Valor(c, u"VL_COFINS"_s);
            if (Decimal(c, u"V_ICMS_UF_DEST"_s).IsPositivo()) {
                t.vICMSUFDest = Valor(c, u"V_ICMS_UF_DEST"_s);
                t.vICMSUFRemet = Valor(c, u"V_ICMS_UF_REMET"_s);
            }
        }
        // Apart from the monophasic amounts, every total is the header's stored column and is not
        // summed from the items.
        t.vProd = Valor(c, u"VL_PRODUTOS"_s);
        t.vFrete = Valor(c, u"VL_FRETE"_s);
        t.vSeg = Valor(c, u"VL_SEGURO"_s);
        t.vDesc = Valor(c, u"VL_DESCONTO"_s);
        t.vBCST = Valor(c, u"VL_BASE_ICMS_ST"_s);
        t.vST = Valor(c, u"VL_ICMS_ST"_s);
        t.vII = 0;
        t.vIPI = Valor(c, u"VL_IPI"_s);
        t.vIPIDevol = Valor(c, u"VL_IPI_DEVOLUCAO"_s);
        t.vOutro = Valor(c, u"VL_OUTRAS"_s);
        t.vNF = Valor(c, u"VL_TOTAL_NF"_s);
        if (nfe.ide.finNFe != 4 && nfe.ide.indFinal == 1)
            t.vTotTrib = Valor(c, u"VL_APROXI_IMPOSTO"_s);
        // The monophasic totals appear only when some item had CST 61 with a positive amount.
        if (fICMSMonoRet > 0) {
            t.vICMSMonoRet = Valor(TDecimal::doDeEscalado(fICMSMonoRet, 4));
            t.qBCMonoRet = Valor(TDecimal::doDeEscalado(fqBCMonoRet, 4));
        }
    });
}

void TdmNFe::doPreencherRodape()
{
    doEtapa(u"[PREENCHIMENTO DO RODAPÉ NF-E]\r\n"_s, [&] {
        TInfAdic &a = NotaF().NFe.infAdic;
        a.infCpl = Texto(cdsCabecalho, u"OBSERVACAO"_s);
        const TDecimal difal = Decimal(cdsCabecalho, u"V_ICMS_UF_DEST"_s);
        // The DIFAL note is appended after a "||" separator and formatted the Brazilian way, so
        // 1234.5 reads "1.234,50".
        if (difal.IsPositivo())
            a.infCpl += u"||ICMS Interestadual UF Destino: R$"_s
                + QLocale(QLocale::Portuguese, QLocale::Brazil).toString(Valor(difal.doArredonda(2)), 'f', 2);
    });
}

bool TdmNFe::IsClienteConsumidorFinal() const
{
    // The flag comes from the invoice header, not from the customer row.
    return Inteiro(cdsCabecalho, u"CLIENTE_CONSUMIDOR_FINAL"_s) == 1;
}

void TdmNFe::doValidarRegraNegocio()
{
    doEtapa(TRegrasNegocio::PREFIXO_ERRO + u"\r\n"_s, [&] {
        TConfiguracaoRegras config;
        // The rules get the same numbering as the note: production 1, otherwise 2, and the
        // emission form plus one.
        config.Ambiente = FiscalNFe.Configuracoes.Ambiente == TAmbienteWS::taProducao ? 1 : 2;
        config.FormaEmissao = int(FiscalNFe.Configuracoes.FormaEmissao) + 1;
        config.UF = FiscalNFe.Configuracoes.UF;
        QString erro;
        // The rules report the failure's text through erro, and doEtapa puts the rules' prefix in
        // front of it.
        if (!TRegrasNegocio::ValidarRegrasdeNegocios(FiscalNFe.NotasFiscais, config, &erro))
            throw EQuillon(erro);
    });
}

TNotaFiscal &TdmNFe::NotaF()
{
    // Throws when called before doPreencherCabecalho has added the note.
    if (FiscalNFe.NotasFiscais.Count() == 0)
        throw EQuillon(u"Nenhuma NF-e em preenchimento."_s);
    // fNotaF is re-pointed at the first note on each call, so it follows the list even after the
    // list changes.
    fNotaF = &FiscalNFe.NotasFiscais.Items(0);
    return *fNotaF;
}
