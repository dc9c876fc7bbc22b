/*
 * Builds the text of one NF-e (or of an nfeProc when a protocol number is present) from a TNFe,
 * writing each group in the order of the layout into one UTF-8 buffer. TGerador walks the
 * document; every field goes through TEscritor, which trims it, decides on its occurrence, pads or
 * rounds it, checks sizes and decimals, and adds a warning carrying the path of open groups when a
 * rule fails, while still writing the value. The Signature and the protocol are written back from
 * the values stored in the TNFe, not computed. The Id, cNF and cDV are taken as given, so
 * doCalculaChave must run before Gerar for them to match the key.
 */
#include "Helper.System.h"
#include "NFe.Chave.h"
#include "NFe.Xml.Escritor.h"
#include "NFe.Xml.h"

#include <QVarLengthArray>

#include <cmath>
#include <cstring>

using namespace Qt::Literals::StringLiterals;

// A direct writer: the document is appended to one QByteArray, field by field, each field going
// through the same rule (kind, sizes, occurrence, warnings, text filter).

namespace {

// The NF-e's field rules (kind, sizes, occurrence, warnings) over the shared escaping writer.
class TEscritor
{
public:
    // A null alertas list switches off both the warnings and the tracking of open groups; protNFe
    // relies on this to write the protocol without warnings. The buffer starts with 32 KiB
    // reserved.
    TEscritor(const TConfiguracaoXML &cfg, QStringList *alertas)
        : m_cfg(cfg)
        , m_alertas(alertas)
        , m_x(cfg, 32 * 1024)
    { }

    // Returned by reference so that raw text (the Signature, the QR code) lands in the same
    // document as the fields.
    QByteArray &buffer() { return m_x.Buffer(); }

    void abre(const char *tag, const QByteArray &atributos = QByteArray())
    {
        m_x.Abre(tag, atributos);
        // Groups are tracked only when warnings are collected. Only the tag pointer is kept, so it
        // must outlive the group; every caller passes a literal.
        if (m_alertas)
            m_niveis.append({ tag, atributos });
    }

    void fecha(const char *tag)
    {
        m_x.Fecha(tag);
        // The pop is guarded so that a close with nothing tracked is harmless; abre and fecha must
        // still pair for %TAGNIVEL% to show the right path.
        if (m_alertas && !m_niveis.isEmpty())
            m_niveis.removeLast();
    }

    void bruto(const QByteArray &xml) { m_x.Bruto(xml); }

    // text
    void txt(const char *tag, const QString &valor, int min, int max, bool obrig, const char *desc = nullptr)
    {
        // Values are trimmed first, so blanks alone count as empty. An empty optional field writes
        // nothing; an empty required one writes <tag></tag>, warning only when min > 0, so cEAN
        // (min 0) can go out empty without a warning.
        const QString v = valor.trimmed();
        if (v.isEmpty()) {
            if (!obrig)
                return;
            if (min > 0)
                alerta(tag, desc, u"Nenhum valor informado"_s, QString());
            vazio(tag);
            return;
        }
        // Sizes are counted on the trimmed text before filtering, in UTF-16 units. A size warning
        // never stops the write: the value goes out and the schema check has the last word.
        if (v.size() < min)
            alerta(tag, desc, u"Tamanho menor que o mínimo permitido"_s, v);
        else if (max > 0 && v.size() > max)
            alerta(tag, desc, u"Tamanho maior que o máximo permitido"_s, v);
        m_x.Texto(tag, v);
    }

    // integer, left-padded with zeros to the minimum size
    void num(const char *tag, qint64 valor, int min, int max, bool obrig, const char *desc = nullptr)
    {
        // Zero means absent for an optional integer. Padding example: cNF 1234 with min 8 becomes
        // 00001234; nNF 1234567890 with max 9 is written as it is, with a warning.
        if (valor == 0 && !obrig)
            return;
        QByteArray s = QByteArray::number(valor);
        if (s.size() < min)
            s = QByteArray(min - s.size(), '0') + s;
        if (max > 0 && s.size() > max)
            alerta(tag, desc, u"Tamanho maior que o máximo permitido"_s, QString::fromLatin1(s));
        m_x.Valor(tag, s);
    }

    // optional integer code where -1 means absent and 0 is a value
    void cod(const char *tag, int valor, int tamanho, bool obrig = false, const char *desc = nullptr)
    {
        // Any negative value is absent; 0 is a real value, so indIntermed 0 writes
        // <indIntermed>0</indIntermed>. The call to num passes max 0 (no size check) and obrig
        // true so that a zero is kept.
        if (valor < 0) {
            if (obrig) {
                alerta(tag, desc, u"Nenhum valor informado"_s, QString());
                vazio(tag);
            }
            return;
        }
        num(tag, valor, tamanho, 0, true, desc);
    }

    // decimal with a fixed number of decimals; maxInt is the number of integer digits allowed
    void dec(const char *tag, double valor, int casas, bool obrig, int maxInt = 13, const char *desc = nullptr)
    {
        // ESCALAS has 11 entries, so casas must be 0..10. Example: 0.125 with 2 decimals scales to
        // 12.5, rounds to 13 and is written 0.13, with a decimals warning.
        static constexpr double ESCALAS[] = { 1, 10, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10 };
        const double escalado = valor * ESCALAS[casas];
        const double arredondado = std::round(escalado);
        // An optional value is left out when it rounds to zero, so 0.004 with 2 decimals writes
        // nothing.
        if (!obrig && arredondado == 0)
            return;
        // The tolerance is relative (1e-6 of the scaled value) plus a small absolute part, so the
        // binary noise of values like 0.1 * 100 is not flagged while a real extra digit is. The
        // original value is shown with 17 significant digits.
        if (std::fabs(escalado - arredondado) > 1e-6 * std::max(1.0, std::fabs(escalado)) + 1e-7)
            alerta(tag, desc, u"Numero máximo de casas decimais permitidas: %1"_s.arg(casas),
                QString::number(valor, 'g', 17));
        char texto[48];
        int tamanho;
        // Below 9e17 the rounded units fit in qint64 and are formatted by hand. Larger values are
        // formatted by QByteArray::number from the unrounded value and cut to the 48-byte buffer.
        if (std::fabs(arredondado) < 9e17) {
            tamanho = formataFixo(static_cast<qint64>(arredondado), casas, texto);
        } else {
            const QByteArray s = QByteArray::number(valor, 'f', casas);
            tamanho = static_cast<int>(std::min<qsizetype>(s.size(), sizeof(texto)));
            std::memcpy(texto, s.constData(), tamanho);
        }
        // Integer digits are the length less the point, the decimals and any sign: "-1234.50" with
        // 2 decimals gives 8 - 3 - 1 = 4. With maxInt 3 for rates, 100.0000 passes and 1000.0000
        // warns.
        const int inteiros = tamanho - (casas > 0 ? casas + 1 : 0) - (texto[0] == '-' ? 1 : 0);
        if (inteiros > maxInt)
            alerta(tag, desc, u"Tamanho maior que o máximo permitido"_s, QString::fromLatin1(texto, tamanho));
        m_x.Valor(tag, texto, tamanho);
    }

    // Fixed-point text of unidades / 10^casas, point as separator ("-0" never comes out).
    static int formataFixo(qint64 unidades, int casas, char *saida)
    {
        // Digits are produced lowest first into inv. The loop runs at least casas + 1 times, so at
        // least one integer digit is always written. Example: 5 units with 2 decimals fill inv
        // with 5,0,0 and come out as 0.05.
        char inv[32];
        int n = 0;
        // A rounded -0.0 casts to 0 and is therefore not negative, which is why "-0" never comes
        // out.
        const bool negativo = unidades < 0;
        quint64 v = negativo ? quint64(-unidades) : quint64(unidades);
        do {
            inv[n++] = char('0' + v % 10);
            v /= 10;
        } while (v != 0 || n <= casas);
        int t = 0;
        if (negativo)
            saida[t++] = '-';
        for (int i = n - 1; i >= 0; --i) {
            saida[t++] = inv[i];
            // The point follows the digit at index casas, just before the casas fractional digits
            // are written.
            if (i == casas && casas > 0)
                saida[t++] = '.';
        }
        return t;
    }

    void data(const char *tag, const QDate &d, bool obrig, const char *desc = nullptr)
    {
        // An invalid date, or the one fixed date compared here, counts as no value. A required one
        // then gets a warning and an empty element.
        if (!d.isValid() || d == QDate(1899, 12, 30)) {
            if (obrig) {
                alerta(tag, desc, u"Nenhum valor informado"_s, QString());
                vazio(tag);
            }
            return;
        }
        m_x.Valor(tag, d.toString(u"yyyy-MM-dd"_s).toLatin1());
    }

    void dh(const char *tag, const QDateTime &d, bool obrig, const char *desc = nullptr)
    {
        // This follows the same rule as data, checked on the date part. The value is written with
        // its UTC offset through TEscritorXml::DataHora.
        if (!d.isValid() || d.date() == QDate(1899, 12, 30)) {
            if (obrig) {
                alerta(tag, desc, u"Nenhum valor informado"_s, QString());
                vazio(tag);
            }
            return;
        }
        m_x.Valor(tag, TEscritorXml::DataHora(d));
    }

    void vazio(const char *tag) { m_x.Vazio(tag); }

    QByteArray filtra(const QString &v) const { return m_x.Filtrado(v); }

    void alerta(const char *tag, const char *desc, const QString &msg, const QString &valor)
    {
        // The text is built only when a warning is added. The path is the chain of open groups
        // with their attributes, e.g. <infNFe Id="..." versao="4.00"><emit>. The field's own tag
        // fills %TAG% and %ID%, and the description falls back to the tag.
        if (!m_alertas || msg.trimmed().isEmpty())
            return;
        QString nivel;
        for (const TNivel &n : m_niveis) {
            nivel += u'<' + QString::fromLatin1(n.tag);
            if (!n.atributos.isEmpty())
                nivel += u' ' + QString::fromUtf8(n.atributos);
            nivel += u'>';
        }
        QString texto = m_cfg.FormatoAlerta;
        QString m = msg;
        // A null valor adds no bracket at all, while an empty but non-null one adds " []". Callers
        // pass QString() when there is nothing to show.
        if (!valor.isNull())
            m += u" ["_s + valor + u']';
        texto.replace(u"%TAGNIVEL%"_s, nivel);
        texto.replace(u"%TAG%"_s, QString::fromLatin1(tag));
        texto.replace(u"%ID%"_s, QString::fromLatin1(tag));
        texto.replace(u"%DESCRICAO%"_s, QString::fromUtf8(desc ? desc : tag).trimmed());
        texto.replace(u"%MSG%"_s, m);
        m_alertas->append(texto);
    }

private:
    // A reference: the configuration must outlive the writer, as it does inside TGerador, which
    // owns both.
    const TConfiguracaoXML &m_cfg;
    QStringList *m_alertas;
    TEscritorXml m_x;
    // The open groups, for %TAGNIVEL%; the text is built only when a warning comes.
    struct TNivel
    {
        const char *tag;
        QByteArray atributos;
    };
    // Groups stay inline up to 8 levels deep and spill to the heap past that.
    QVarLengthArray<TNivel, 8> m_niveis;
};

// Keeps only the digits, so phone numbers and registrations lose their punctuation: "(11)
// 9876-5432" becomes 1198765432.
QString digitos(const QString &s)
{
    QString r;
    for (QChar c : s)
        if (c.isDigit())
            r.append(c);
    return r;
}

// Digits and letters (upper-cased) of a CNPJ, CPF or access key: an alphanumeric CNPJ keeps its letters.
QString documento(const QString &s)
{
    // ASCII letters are upper-cased and kept; punctuation and anything else is dropped. Example:
    // "ab.123.456/0001-99" becomes AB123456000199.
    QString r;
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if ((u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z'))
            r.append(c);
        else if (u >= u'a' && u <= u'z')
            r.append(QChar(char16_t(u - 32)));
    }
    return r;
}

// An access key as stored: its 44 characters, without the "NFe" or "CTe" of an Id.
QString chaveAcesso(const QString &s)
{
    const QString r = documento(s);
    // The prefix test runs after upper-casing, so the "NFe" of an Id matches "NFE". Any length
    // other than 47 is returned unchanged, leaving the size check to report it.
    return r.size() == 47 && (r.startsWith(u"NFE") || r.startsWith(u"CTE")) ? r.mid(3) : r;
}

bool vazio(const QString &s)
{
    // This is the presence test used for whole groups throughout: blanks alone count as empty.
    return s.trimmed().isEmpty();
}

// Check digits of a CNPJ (14 characters, numeric or alphanumeric) or CPF (11 digits); a repeated digit is
// not a document.
bool digitosConferem(const QString &d)
{
    // A 14-character value is checked by THelperSystem::IsCNPJ. Sizes other than 11 and 14 pass
    // here, so only txt's size warning reports them.
    if (d.size() == 14)
        return THelperSystem::IsCNPJ(d);
    if (d.size() != 11)
        return true; // the size check reports it
    // Eleven equal digits are refused even though their check digits would come out right.
    if (d.count(d.at(0)) == d.size())
        return false;
    // This is modulus 11 with weights from n + 1 down to 2. Example: a sum of 295 leaves 9, so the
    // digit is 11 - 9 = 2. A remainder of 0 or 1 gives 0.
    auto dv = [&](int n) {
        int soma = 0;
        for (int i = 0; i < n; ++i)
            soma += (d.at(i).unicode() - u'0') * (n + 1 - i);
        const int r = soma % 11;
        return r < 2 ? 0 : 11 - r;
    };
    return dv(9) == d.at(9).unicode() - u'0' && dv(10) == d.at(10).unicode() - u'0';
}

void gravaCnpjCpf(TEscritor &w, const QString &valor, bool obrig, const char *desc = nullptr)
{
    const QString d = documento(valor);
    if (d.isEmpty() && !obrig)
        return;
    // More than 11 characters means CNPJ, otherwise CPF. An empty required value therefore writes
    // <CPF></CPF> with a "Nenhum valor informado" warning.
    const char *tag = d.size() > 11 ? "CNPJ" : "CPF";
    // The check-digit warning comes on top of any size warning, and the value is still written.
    if (!d.isEmpty() && !digitosConferem(d))
        w.alerta(tag, desc ? desc : tag, u"Conteúdo inválido"_s, d);
    if (d.size() > 11)
        w.txt("CNPJ", d, 14, 14, true, desc ? desc : "CNPJ");
    else
        w.txt("CPF", d, 11, 11, true, desc ? desc : "CPF");
}

// Rates: 4 decimals, 3 integer digits.
constexpr int TAXA = 4;

// One generator per document; it holds references to the TNFe and the configuration. gerar appends
// to the writer's buffer, so it is meant to be called once per instance.
class TGerador
{
public:
    TGerador(const TNFe &n, const TConfiguracaoXML &cfg, QStringList *alertas)
        : nfe(n)
        , cfg(cfg)
        , w(cfg, alertas)
    { }

    QByteArray gerar();

private:
    const TNFe &nfe;
    const TConfiguracaoXML &cfg;
    TEscritor w;

    // Sempre forces the retained-ST fields, SomenteProducao forces them only when tpAmb is 1, and
    // Nunca never does.
    bool forcaRetido() const
    {
        switch (cfg.ForcarGerarTagRejeicao938) {
        case TConfiguracaoXML::TForcarGerarTag::Sempre:
            return true;
        case TConfiguracaoXML::TForcarGerarTag::SomenteProducao:
            return nfe.ide.tpAmb == 1;
        default:
            return false;
        }
    }

    void ide();
    void nfref(const TNFref &r);
    void emit();
    void avulsa();
    void dest();
    void local(const char *tag, const TLocal &l);
    void det(const TDet &d, int n);
    void prod(const TProd &p);
    void imposto(const TDet &d);
    void icms(const TICMS &i);
    void icmsFCP(const TICMS &i, bool comBase);
    void icmsST(const TICMS &i);
    void icmsFCPST(const TICMS &i);
    void icmsRetido(const TICMS &i);
    void icmsDeson(const TICMS &i);
    void icmsSTDeson(const TICMS &i);
    void ipi(const TIPI &i);
    void pis(const TPIS &p);
    void cofins(const TCOFINS &c);
    void total();
    void transp();
    void cobr();
    void pag();
    void infAdic();
    void cana();
    void signature();
    QByteArray protNFe();
};

QByteArray TGerador::gerar()
{
    // A non-blank protocol number turns the output into an nfeProc: the NFe is nested inside it,
    // and protNFe follows </NFe>. The version is written with 2 decimals, so 4.0 becomes 4.00.
    const bool comProtocolo = !vazio(nfe.procNFe.nProt);
    const QByteArray versao = QByteArray::number(nfe.infNFe.Versao, 'f', 2);
    if (comProtocolo)
        w.bruto("<nfeProc versao=\"" + versao + "\" xmlns=\"" + TNFeXML::NAMESPACE + "\"><NFe>");
    else
        w.bruto("<NFe xmlns=\"" + QByteArray(TNFeXML::NAMESPACE) + "\">");
    // The Id is escaped as an attribute; versao is digits and a point, so it is appended as it is.
    w.abre("infNFe", TEscritorXml::Atributo("Id", nfe.infNFe.ID.toUtf8()) + " versao=\"" + versao + '"');
    ide();
    emit();
    avulsa();
    // Every model other than 65 writes dest. Model 65 writes it only with a document, a foreign id
    // or UF "EX".
    const bool temDest = !vazio(nfe.dest.CNPJCPF) || !vazio(nfe.dest.idEstrangeiro) || nfe.dest.enderDest.UF == u"EX"_s
        || nfe.ide.mod != 65;
    if (temDest)
        dest();
    // The retirada and entrega groups are keyed on the street alone: without xLgr the whole group
    // is left out.
    if (!vazio(nfe.retirada.xLgr))
        local("retirada", nfe.retirada);
    if (!vazio(nfe.entrega.xLgr))
        local("entrega", nfe.entrega);
    for (const TAutXML &a : nfe.autXML) {
        w.abre("autXML");
        gravaCnpjCpf(w, a.CNPJCPF, true);
        w.fecha("autXML");
    }
    // Item numbers fall back to the 1-based position when nItem is not positive.
    for (int i = 0; i < nfe.det.size(); ++i)
        det(nfe.det.at(i), i + 1);
    total();
    transp();
    cobr();
    pag();
    if (!vazio(nfe.infIntermed.CNPJ)) {
        w.abre("infIntermed");
        w.txt("CNPJ", documento(nfe.infIntermed.CNPJ), 14, 14, true);
        w.txt("idCadIntTran", nfe.infIntermed.idCadIntTran, 2, 60, true, "Identificador cadastrado no intermediador");
        w.fecha("infIntermed");
    }
    infAdic();
    if (!vazio(nfe.exporta.UFSaidaPais)) {
        w.abre("exporta");
        w.txt("UFSaidaPais", nfe.exporta.UFSaidaPais, 2, 2, true, "UF de embarque");
        w.txt("xLocExporta", nfe.exporta.xLocExporta, 1, 60, true, "Local de embarque");
        w.txt("xLocDespacho", nfe.exporta.xLocDespacho, 1, 60, false, "Local de despacho");
        w.fecha("exporta");
    }
    const TCompra &c = nfe.compra;
    // The three texts are concatenated so that one non-blank is enough to write the group; the
    // optional ones left empty are then skipped.
    if (!vazio(c.xNEmp + c.xPed + c.xCont)) {
        w.abre("compra");
        w.txt("xNEmp", c.xNEmp, 1, 22, false, "Nota de empenho");
        w.txt("xPed", c.xPed, 1, 60, false, "Pedido");
        w.txt("xCont", c.xCont, 1, 60, false, "Contrato");
        w.fecha("compra");
    }
    cana();
    const TInfRespTec &r = nfe.infRespTec;
    if (!vazio(r.CNPJ)) {
        w.abre("infRespTec");
        w.txt("CNPJ", documento(r.CNPJ), 14, 14, true, "CNPJ do responsável técnico");
        w.txt("xContato", r.xContato, 2, 60, true, "Nome da pessoa de contato");
        w.txt("email", r.email, 6, 60, true, "E-mail do responsável técnico");
        w.txt("fone", digitos(r.fone), 6, 14, true, "Telefone do responsável técnico");
        // idCSRT goes out only together with hashCSRT, padded to 2 digits.
        if (!vazio(r.hashCSRT)) {
            w.num("idCSRT", r.idCSRT, 2, 2, true, "Identificador do CSRT");
            w.txt("hashCSRT", r.hashCSRT, 28, 28, true, "Hash do CSRT");
        }
        w.fecha("infRespTec");
    }
    if (!nfe.agropecuario.defensivo.isEmpty()) {
        w.abre("agropecuario");
        for (const TDefensivo &d : nfe.agropecuario.defensivo) {
            w.abre("defensivo");
            w.txt("nReceituario", d.nReceituario, 1, 30, true, "Número do receituário");
            w.txt("CPFRespTec", digitos(d.CPFRespTec), 11, 11, true, "CPF do responsável técnico");
            w.fecha("defensivo");
        }
        w.fecha("agropecuario");
    }
    // infNFe is closed before infNFeSupl and Signature, which the layout places after it inside
    // NFe.
    w.fecha("infNFe");
    if (nfe.ide.mod == 65 && !vazio(nfe.infNFeSupl.qrCode)) {
        // The QR-code fields are written as they are: the text filter would break the URL.
        w.bruto("<infNFeSupl><qrCode><![CDATA[" + nfe.infNFeSupl.qrCode.trimmed().toUtf8() + "]]></qrCode><urlChave>");
        // urlChave is escaped but not filtered, like the CDATA QR code, so the URL keeps its
        // characters.
        TEscritorXml::AnexaEscapado(w.buffer(), nfe.infNFeSupl.urlChave.trimmed().toUtf8());
        w.bruto("</urlChave></infNFeSupl>");
    }
    // Written only when the TNFe carries signature values. Otherwise the NFe closes unsigned,
    // ready for the signer.
    signature();
    w.bruto("</NFe>");
    if (comProtocolo) {
        w.bruto(protNFe());
        w.bruto("</nfeProc>");
    }
    return w.buffer();
}

void TGerador::ide()
{
    // Fields follow the layout order. cNF, cUF and cMunFG are zero-padded to their fixed widths.
    // dhSaiEnt is optional, and indIntermed is left out when negative.
    const TIde &i = nfe.ide;
    w.abre("ide");
    w.num("cUF", i.cUF, 2, 2, true, "Código IBGE da UF do emitente");
    w.num("cNF", i.cNF, 8, 8, true, "Código numérico da chave de acesso");
    w.txt("natOp", i.natOp, 1, 60, true, "Descrição da natureza da operação");
    w.num("mod", i.mod, 2, 2, true, "Modelo do documento fiscal");
    w.num("serie", i.serie, 1, 3, true, "Série do documento fiscal");
    w.num("nNF", i.nNF, 1, 9, true, "Número do documento fiscal");
    w.dh("dhEmi", i.dhEmi, true, "Data e hora de emissão");
    w.dh("dhSaiEnt", i.dhSaiEnt, false, "Data e hora de saída ou entrada");
    w.num("tpNF", i.tpNF, 1, 1, true, "Tipo do documento fiscal");
    w.num("idDest", i.idDest, 1, 1, true, "Identificador de local de destino da operação");
    w.num("cMunFG", i.cMunFG, 7, 7, true, "Código do município de ocorrência do fato gerador");
    w.num("tpImp", i.tpImp, 1, 1, true, "Formato de impressão do DANFE");
    w.num("tpEmis", i.tpEmis, 1, 1, true, "Forma de emissão da NF-e");
    w.num("cDV", i.cDV, 1, 1, true, "Dígito verificador da chave de acesso");
    w.num("tpAmb", i.tpAmb, 1, 1, true, "Identificação do ambiente");
    w.num("finNFe", i.finNFe, 1, 1, true, "Finalidade de emissão da NF-e");
    w.num("indFinal", i.indFinal, 1, 1, true, "Indica operação com consumidor final");
    w.num("indPres", i.indPres, 1, 1, true, "Indicador de presença do comprador");
    w.cod("indIntermed", i.indIntermed, 1);
    w.num("procEmi", i.procEmi, 1, 1, true, "Processo de emissão da NF-e");
    w.txt("verProc", i.verProc, 1, 20, true, "Versão do processo de emissão");
    // Contingency data is written only when both the time and the reason are present; either one
    // alone writes nothing.
    if (i.dhCont.isValid() && !vazio(i.xJust)) {
        w.dh("dhCont", i.dhCont, true, "Data e hora da entrada em contingência");
        w.txt("xJust", i.xJust, 15, 256, true, "Justificativa da entrada em contingência");
    }
    for (const TNFref &r : i.NFref)
        nfref(r);
    w.fecha("ide");
}

void TGerador::nfref(const TNFref &r)
{
    w.abre("NFref");
    // Only the first kind found is written, in this order: refNFe, refNF, refNFP, refCTe. An entry
    // with none of them set falls through to refECF and writes its required fields as zeros and
    // empty elements.
    if (!vazio(r.refNFe)) {
        w.txt("refNFe", chaveAcesso(r.refNFe), 44, 44, true, "Chave de acesso da NF-e referenciada");
    } else if (r.refNF.nNF > 0) {
        w.abre("refNF");
        w.num("cUF", r.refNF.cUF, 2, 2, true);
        w.txt("AAMM", r.refNF.AAMM, 4, 4, true);
        w.txt("CNPJ", documento(r.refNF.CNPJ), 14, 14, true);
        w.txt("mod", r.refNF.mod, 2, 2, true);
        w.num("serie", r.refNF.serie, 1, 3, true);
        w.num("nNF", r.refNF.nNF, 1, 9, true);
        w.fecha("refNF");
    } else if (r.refNFP.nNF > 0) {
        w.abre("refNFP");
        w.num("cUF", r.refNFP.cUF, 2, 2, true);
        w.txt("AAMM", r.refNFP.AAMM, 4, 4, true);
        gravaCnpjCpf(w, r.refNFP.CNPJCPF, true);
        w.txt("IE", r.refNFP.IE, 1, 14, true);
        w.txt("mod", r.refNFP.mod, 2, 2, true);
        w.num("serie", r.refNFP.serie, 1, 3, true);
        w.num("nNF", r.refNFP.nNF, 1, 9, true);
        w.fecha("refNFP");
    } else if (!vazio(r.refCTe)) {
        w.txt("refCTe", chaveAcesso(r.refCTe), 44, 44, true);
    } else {
        w.abre("refECF");
        w.txt("mod", r.refECF.mod, 2, 2, true);
        w.num("nECF", r.refECF.nECF, 1, 3, true);
        w.num("nCOO", r.refECF.nCOO, 1, 6, true);
        w.fecha("refECF");
    }
    w.fecha("NFref");
}

void TGerador::emit()
{
    const TEmit &e = nfe.emit;
    w.abre("emit");
    gravaCnpjCpf(w, e.CNPJCPF, true, "CNPJ/CPF do emitente");
    w.txt("xNome", e.xNome, 2, 60, true, "Razão social ou nome do emitente");
    w.txt("xFant", e.xFant, 1, 60, false, "Nome fantasia");
    const TEndereco &a = e.enderEmit;
    w.abre("enderEmit");
    w.txt("xLgr", a.xLgr, 2, 60, true, "Logradouro");
    w.txt("nro", a.nro, 1, 60, true, "Número");
    w.txt("xCpl", a.xCpl, 1, 60, false, "Complemento");
    w.txt("xBairro", a.xBairro, 2, 60, true, "Bairro");
    w.num("cMun", a.cMun, 7, 7, true, "Código do município");
    w.txt("xMun", a.xMun, 2, 60, true, "Nome do município");
    w.txt("UF", a.UF, 2, 2, true, "Sigla da UF");
    w.num("CEP", a.CEP, 8, 8, true, "Código do CEP");
    w.num("cPais", a.cPais, 4, 4, false, "Código do país");
    w.txt("xPais", a.xPais, 1, 60, false, "Nome do país");
    w.txt("fone", digitos(a.fone), 6, 14, false, "Telefone");
    w.fecha("enderEmit");
    // IE keeps only its digits; a value without digits is written upper-cased, so "isento" becomes
    // ISENTO.
    w.txt("IE", digitos(e.IE).isEmpty() ? e.IE.trimmed().toUpper() : digitos(e.IE), 2, 14, true,
        "Inscrição estadual do emitente");
    w.txt("IEST", digitos(e.IEST), 2, 14, false, "IE do substituto tributário");
    // CNAE is written only next to an IM.
    if (!vazio(e.IM)) {
        w.txt("IM", e.IM, 1, 15, true, "Inscrição municipal");
        w.txt("CNAE", digitos(e.CNAE), 7, 7, false, "CNAE fiscal");
    }
    // Layout 4.00 knows CRT 1 to 3; an MEI (4) is written as Simples Nacional.
    w.num("CRT", e.CRT == 4 ? 1 : e.CRT, 1, 1, true, "Código de regime tributário");
    w.fecha("emit");
}

void TGerador::avulsa()
{
    const TAvulsa &a = nfe.avulsa;
    // The avulsa group exists only when its CNPJ is given; that CNPJ also replaces the emitter's
    // in the key.
    if (vazio(a.CNPJ))
        return;
    w.abre("avulsa");
    w.txt("CNPJ", documento(a.CNPJ), 14, 14, true);
    w.txt("xOrgao", a.xOrgao, 1, 60, true, "Órgão emitente");
    w.txt("matr", a.matr, 1, 60, true, "Matrícula do agente");
    w.txt("xAgente", a.xAgente, 1, 60, true, "Nome do agente");
    w.txt("fone", digitos(a.fone), 6, 14, false);
    w.txt("UF", a.UF, 2, 2, true);
    w.txt("nDAR", a.nDAR, 1, 60, false);
    w.data("dEmi", a.dEmi, false);
    w.dec("vDAR", a.vDAR, 2, false);
    w.txt("repEmi", a.repEmi, 1, 60, true, "Repartição fiscal emitente");
    w.data("dPag", a.dPag, false);
    w.fecha("avulsa");
}

void TGerador::dest()
{
    const TDest &d = nfe.dest;
    w.abre("dest");
    // A foreign id that is given wins over any CNPJ/CPF. With UF EX and no document the element is
    // written empty; its min of 0 means no warning.
    if (!vazio(d.idEstrangeiro) || (d.enderDest.UF == u"EX"_s && vazio(d.CNPJCPF)))
        w.txt("idEstrangeiro", d.idEstrangeiro, 0, 20, true, "Identificação do destinatário estrangeiro");
    else
        gravaCnpjCpf(w, d.CNPJCPF, true, "CNPJ/CPF do destinatário");
    // xNome and the address are required only in model 55; in model 65 the address appears only
    // when a street is given.
    w.txt("xNome", d.xNome, 2, 60, nfe.ide.mod == 55, "Razão social ou nome do destinatário");
    const TEndereco &a = d.enderDest;
    if (!vazio(a.xLgr) || nfe.ide.mod == 55) {
        w.abre("enderDest");
        w.txt("xLgr", a.xLgr, 2, 60, true, "Logradouro");
        w.txt("nro", a.nro, 1, 60, true, "Número");
        w.txt("xCpl", a.xCpl, 1, 60, false, "Complemento");
        w.txt("xBairro", a.xBairro, 2, 60, true, "Bairro");
        w.num("cMun", a.cMun, 7, 7, true, "Código do município");
        w.txt("xMun", a.xMun, 2, 60, true, "Nome do município");
        w.txt("UF", a.UF, 2, 2, true, "Sigla da UF");
        w.num("CEP", a.CEP, 8, 8, false, "Código do CEP");
        w.num("cPais", a.cPais, 1, 4, false, "Código do país");
        w.txt("xPais", a.xPais, 1, 60, false, "Nome do país");
        w.txt("fone", digitos(a.fone), 6, 14, false, "Telefone");
        w.fecha("enderDest");
    }
    w.num("indIEDest", d.indIEDest, 1, 1, true, "Indicador da IE do destinatário");
    w.txt("IE", digitos(d.IE), 2, 14, false, "Inscrição estadual do destinatário");
    w.txt("ISUF", digitos(d.ISUF), 8, 9, false, "Inscrição na SUFRAMA");
    w.txt("IM", d.IM, 1, 15, false, "Inscrição municipal");
    w.txt("email", d.email, 1, 60, false, "E-mail");
    w.fecha("dest");
}

void TGerador::local(const char *tag, const TLocal &l)
{
    // tag is one of the literals "retirada" or "entrega", so the level stack can keep its pointer.
    w.abre(tag);
    gravaCnpjCpf(w, l.CNPJCPF, true);
    w.txt("xNome", l.xNome, 2, 60, false, "Razão social ou nome");
    w.txt("xLgr", l.xLgr, 2, 60, true, "Logradouro");
    w.txt("nro", l.nro, 1, 60, true, "Número");
    w.txt("xCpl", l.xCpl, 1, 60, false, "Complemento");
    w.txt("xBairro", l.xBairro, 2, 60, true, "Bairro");
    w.num("cMun", l.cMun, 7, 7, true, "Código do município");
    w.txt("xMun", l.xMun, 2, 60, true, "Nome do município");
    w.txt("UF", l.UF, 2, 2, true, "Sigla da UF");
    w.num("CEP", l.CEP, 8, 8, false, "Código do CEP");
    w.num("cPais", l.cPais, 1, 4, false, "Código do país");
    w.txt("xPais", l.xPais, 1, 60, false, "Nome do país");
    w.txt("fone", digitos(l.fone), 6, 14, false, "Telefone");
    w.txt("email", l.email, 1, 60, false, "E-mail");
    w.txt("IE", digitos(l.IE), 2, 14, false, "Inscrição estadual");
    w.fecha(tag);
}

void TGerador::det(const TDet &d, int n)
{
    // nItem is a plain number, so it is written into the attribute without escaping.
    w.abre("det", "nItem=\"" + QByteArray::number(d.nItem > 0 ? d.nItem : n) + '"');
    prod(d.prod);
    imposto(d);
    // The devolution group appears only with a positive percentage; pDevol allows 3 integer
    // digits.
    if (d.impostoDevol.pDevol > 0) {
        w.abre("impostoDevol");
        w.dec("pDevol", d.impostoDevol.pDevol, 2, true, 3, "Percentual da mercadoria devolvida");
        w.abre("IPI");
        w.dec("vIPIDevol", d.impostoDevol.vIPIDevol, 2, true, 13, "Valor do IPI devolvido");
        w.fecha("IPI");
        w.fecha("impostoDevol");
    }
    w.txt("infAdProd", d.infAdProd, 1, 500, false, "Informações adicionais do produto");
    if (!vazio(d.obsCont.xTexto) || !vazio(d.obsFisco.xTexto)) {
        w.abre("obsItem");
        if (!vazio(d.obsCont.xTexto)) {
            // The xCampo attribute goes through the text filter first and is then escaped by
            // Atributo, the same treatment the infAdic observations get.
            w.abre("obsCont", TEscritorXml::Atributo("xCampo", w.filtra(d.obsCont.xCampo.trimmed())));
            w.txt("xTexto", d.obsCont.xTexto, 1, 60, true);
            w.fecha("obsCont");
        }
        if (!vazio(d.obsFisco.xTexto)) {
            w.abre("obsFisco", TEscritorXml::Atributo("xCampo", w.filtra(d.obsFisco.xCampo.trimmed())));
            w.txt("xTexto", d.obsFisco.xTexto, 1, 60, true);
            w.fecha("obsFisco");
        }
        w.fecha("obsItem");
    }
    w.fecha("det");
}

void TGerador::prod(const TProd &p)
{
    w.abre("prod");
    w.txt("cProd", p.cProd, 1, 60, true, "Código do produto ou serviço");
    // cEAN and cEANTrib have min 0: an empty GTIN writes an empty element with no warning, which
    // leaves the schema to judge it.
    w.txt("cEAN", p.cEAN, 0, 14, true, "GTIN do produto");
    w.txt("cBarra", p.cBarra, 3, 30, false);
    w.txt("xProd", p.xProd, 1, 120, true, "Descrição do produto ou serviço");
    w.txt("NCM", p.NCM, 2, 8, true, "Código NCM");
    for (const QString &nve : p.NVE)
        w.txt("NVE", nve, 6, 6, true);
    // indEscala and CNPJFab are written only within a CEST.
    if (!vazio(p.CEST)) {
        w.txt("CEST", digitos(p.CEST), 7, 7, true, "Código CEST");
        w.txt("indEscala", p.indEscala, 1, 1, false);
        w.txt("CNPJFab", documento(p.CNPJFab), 14, 14, false);
    }
    w.txt("cBenef", p.cBenef, 8, 10, false, "Código de benefício fiscal");
    w.txt("EXTIPI", p.EXTIPI, 2, 3, false, "Código EX da TIPI");
    w.txt("CFOP", p.CFOP, 4, 4, true, "CFOP");
    w.txt("uCom", p.uCom, 1, 6, true, "Unidade comercial");
    w.dec("qCom", p.qCom, 4, true, 11, "Quantidade comercial");
    // The unit values carry 10 decimals with 11 integer digits; quantities carry 4.
    w.dec("vUnCom", p.vUnCom, 10, true, 11, "Valor unitário de comercialização");
    w.dec("vProd", p.vProd, 2, true, 13, "Valor total bruto dos produtos ou serviços");
    w.txt("cEANTrib", p.cEANTrib, 0, 14, true, "GTIN da unidade tributável");
    w.txt("cBarraTrib", p.cBarraTrib, 3, 30, false);
    w.txt("uTrib", p.uTrib, 1, 6, true, "Unidade tributável");
    w.dec("qTrib", p.qTrib, 4, true, 11, "Quantidade tributável");
    w.dec("vUnTrib", p.vUnTrib, 10, true, 11, "Valor unitário de tributação");
    w.dec("vFrete", p.vFrete, 2, false, 13, "Valor total do frete");
    w.dec("vSeg", p.vSeg, 2, false, 13, "Valor total do seguro");
    w.dec("vDesc", p.vDesc, 2, false, 13, "Valor do desconto");
    w.dec("vOutro", p.vOutro, 2, false, 13, "Outras despesas acessórias");
    w.num("indTot", p.indTot, 1, 1, true, "Indica se o valor do item entra no total da NF-e");
    for (const TDI &di : p.DI) {
        w.abre("DI");
        w.txt("nDI", di.nDI, 1, 15, true, "Número do documento de importação");
        w.data("dDI", di.dDI, true, "Data de registro do documento");
        w.txt("xLocDesemb", di.xLocDesemb, 1, 60, true, "Local de desembaraço");
        w.txt("UFDesemb", di.UFDesemb, 2, 2, true, "UF do desembaraço");
        w.data("dDesemb", di.dDesemb, true, "Data do desembaraço");
        w.num("tpViaTransp", di.tpViaTransp, 1, 2, true);
        w.dec("vAFRMM", di.vAFRMM, 2, false);
        w.num("tpIntermedio", di.tpIntermedio, 1, 1, true);
        w.txt("CNPJ", documento(di.CNPJ), 14, 14, false);
        w.txt("UFTerceiro", di.UFTerceiro, 2, 2, false);
        w.txt("cExportador", di.cExportador, 1, 60, true, "Código do exportador");
        for (const TAdi &a : di.adi) {
            w.abre("adi");
            w.num("nAdicao", a.nAdicao, 1, 3, false);
            w.num("nSeqAdic", a.nSeqAdic, 1, 5, true);
            w.txt("cFabricante", a.cFabricante, 1, 60, true, "Código do fabricante estrangeiro");
            w.dec("vDescDI", a.vDescDI, 2, false);
            w.txt("nDraw", a.nDraw, 9, 11, false);
            w.fecha("adi");
        }
        w.fecha("DI");
    }
    for (const TDetExport &e : p.detExport) {
        w.abre("detExport");
        w.txt("nDraw", e.nDraw, 9, 11, false);
        if (!vazio(e.chNFe)) {
            w.abre("exportInd");
            w.txt("nRE", digitos(e.nRE), 0, 12, true);
            w.txt("chNFe", chaveAcesso(e.chNFe), 44, 44, true);
            w.dec("qExport", e.qExport, 4, true, 11);
            w.fecha("exportInd");
        }
        w.fecha("detExport");
    }
    w.txt("xPed", p.xPed, 1, 15, false, "Número do pedido de compra");
    w.txt("nItemPed", digitos(p.nItemPed), 1, 6, false, "Item do pedido de compra");
    w.txt("nFCI", p.nFCI, 36, 36, false);
    for (const TRastro &r : p.rastro) {
        w.abre("rastro");
        w.txt("nLote", r.nLote, 1, 20, true, "Número do lote");
        w.dec("qLote", r.qLote, 3, true, 8, "Quantidade de produto no lote");
        w.data("dFab", r.dFab, true, "Data de fabricação");
        w.data("dVal", r.dVal, true, "Data de validade");
        w.txt("cAgreg", r.cAgreg, 1, 20, false);
        w.fecha("rastro");
    }
    // The specific product groups exclude one another; the first that applies wins, in this order:
    // vehicle (by chassi), arms, medicine (by ANVISA code), fuel (by ANP code), RECOPI.
    if (!vazio(p.veicProd.chassi)) {
        const TVeicProd &v = p.veicProd;
        w.abre("veicProd");
        w.num("tpOp", v.tpOp, 1, 1, true, "Tipo da operação");
        w.txt("chassi", v.chassi, 17, 17, true, "Chassi do veículo");
        w.txt("cCor", v.cCor, 1, 4, true, "Cor");
        w.txt("xCor", v.xCor, 1, 40, true, "Descrição da cor");
        w.txt("pot", v.pot, 1, 4, true, "Potência do motor");
        w.txt("cilin", v.cilin, 1, 4, true, "Cilindradas");
        w.txt("pesoL", v.pesoL, 1, 9, true, "Peso líquido");
        w.txt("pesoB", v.pesoB, 1, 9, true, "Peso bruto");
        w.txt("nSerie", v.nSerie, 1, 9, true, "Serial");
        w.txt("tpComb", v.tpComb, 1, 2, true, "Tipo de combustível");
        w.txt("nMotor", v.nMotor, 1, 21, true, "Número do motor");
        w.txt("CMT", v.CMT, 1, 9, true, "Capacidade máxima de tração");
        w.txt("dist", v.dist, 1, 4, true, "Distância entre eixos");
        w.num("anoMod", v.anoMod, 4, 4, true, "Ano modelo de fabricação");
        w.num("anoFab", v.anoFab, 4, 4, true, "Ano de fabricação");
        w.txt("tpPint", v.tpPint, 1, 1, true, "Tipo de pintura");
        w.num("tpVeic", v.tpVeic, 1, 2, true, "Tipo de veículo");
        w.num("espVeic", v.espVeic, 1, 1, true, "Espécie de veículo");
        w.txt("VIN", v.VIN, 1, 1, true, "Condição do VIN");
        w.num("condVeic", v.condVeic, 1, 1, true, "Condição do veículo");
        w.num("cMod", v.cMod, 1, 6, true, "Código marca modelo");
        w.num("cCorDENATRAN", v.cCorDENATRAN, 1, 2, true, "Código da cor DENATRAN");
        w.num("lota", v.lota, 1, 3, true, "Capacidade máxima de lotação");
        w.num("tpRest", v.tpRest, 1, 1, true, "Restrição");
        w.fecha("veicProd");
    } else if (!p.arma.isEmpty()) {
        for (const TArma &a : p.arma) {
            w.abre("arma");
            w.num("tpArma", a.tpArma, 1, 1, true, "Tipo de arma de fogo");
            w.txt("nSerie", a.nSerie, 1, 15, true, "Número de série da arma");
            w.txt("nCano", a.nCano, 1, 15, true, "Número de série do cano");
            w.txt("descr", a.descr, 1, 256, true, "Descrição completa da arma");
            w.fecha("arma");
        }
    } else if (!vazio(p.med.cProdANVISA)) {
        w.abre("med");
        w.txt("cProdANVISA", p.med.cProdANVISA, 6, 13, true, "Código de produto da ANVISA");
        w.txt("xMotivoIsencao", p.med.xMotivoIsencao, 1, 255, false);
        w.dec("vPMC", p.med.vPMC, 2, true, 13, "Preço máximo ao consumidor");
        w.fecha("med");
    } else if (!vazio(p.comb.cProdANP)) {
        const TComb &c = p.comb;
        w.abre("comb");
        w.txt("cProdANP", c.cProdANP, 9, 9, true, "Código de produto da ANP");
        w.txt("descANP", c.descANP, 2, 95, true, "Descrição do produto conforme ANP");
        w.dec("pGLP", c.pGLP, 4, false, 3);
        w.dec("pGNn", c.pGNn, 4, false, 3);
        w.dec("pGNi", c.pGNi, 4, false, 3);
        w.dec("vPart", c.vPart, 2, false);
        w.txt("CODIF", c.CODIF, 1, 21, false);
        w.dec("qTemp", c.qTemp, 4, false, 12);
        w.txt("UFCons", c.UFCons, 2, 2, true, "UF de consumo");
        // CIDE is written only when one of its values is positive, and then all three are
        // required.
        if (c.CIDE.qBCProd > 0 || c.CIDE.vAliqProd > 0 || c.CIDE.vCIDE > 0) {
            w.abre("CIDE");
            w.dec("qBCProd", c.CIDE.qBCProd, 4, true, 12);
            w.dec("vAliqProd", c.CIDE.vAliqProd, 4, true, 11);
            w.dec("vCIDE", c.CIDE.vCIDE, 2, true);
            w.fecha("CIDE");
        }
        // The pump-meter group is keyed on the nozzle number; nBomba is optional inside it.
        if (c.encerrante.nBico > 0) {
            w.abre("encerrante");
            w.num("nBico", c.encerrante.nBico, 1, 3, true);
            w.num("nBomba", c.encerrante.nBomba, 1, 3, false);
            w.num("nTanque", c.encerrante.nTanque, 1, 3, true);
            w.dec("vEncIni", c.encerrante.vEncIni, 3, true, 12);
            w.dec("vEncFin", c.encerrante.vEncFin, 3, true, 12);
            w.fecha("encerrante");
        }
        w.fecha("comb");
    } else if (!vazio(p.nRECOPI)) {
        w.txt("nRECOPI", p.nRECOPI, 20, 20, true);
    }
    w.fecha("prod");
}

void TGerador::imposto(const TDet &d)
{
    const TImposto &i = d.imposto;
    w.abre("imposto");
    w.dec("vTotTrib", i.vTotTrib, 2, false, 13, "Valor aproximado total de tributos");
    // A service item (cListServ set) writes IPI then ISSQN and has no ICMS or II; a goods item
    // writes ICMS, IPI and, when any import value is positive, II.
    if (!vazio(i.ISSQN.cListServ)) {
        ipi(i.IPI);
        const TISSQN &s = i.ISSQN;
        w.abre("ISSQN");
        w.dec("vBC", s.vBC, 2, true);
        w.dec("vAliq", s.vAliq, TAXA, true, 3);
        w.dec("vISSQN", s.vISSQN, 2, true);
        w.num("cMunFG", s.cMunFG, 7, 7, true);
        w.txt("cListServ", s.cListServ, 5, 5, true);
        w.dec("vDeducao", s.vDeducao, 2, false);
        w.dec("vOutro", s.vOutro, 2, false);
        w.dec("vDescIncond", s.vDescIncond, 2, false);
        w.dec("vDescCond", s.vDescCond, 2, false);
        w.dec("vISSRet", s.vISSRet, 2, false);
        w.num("indISS", s.indISS, 1, 1, true);
        w.txt("cServico", s.cServico, 1, 20, false);
        w.num("cMun", s.cMun, 7, 7, false);
        w.num("cPais", s.cPais, 1, 4, false);
        w.txt("nProcesso", s.nProcesso, 1, 30, false);
        w.num("indIncentivo", s.indIncentivo, 1, 1, true);
        w.fecha("ISSQN");
    } else {
        icms(i.ICMS);
        ipi(i.IPI);
        if (i.II.vBC > 0 || i.II.vDespAdu > 0 || i.II.vII > 0 || i.II.vIOF > 0) {
            w.abre("II");
            w.dec("vBC", i.II.vBC, 2, true);
            w.dec("vDespAdu", i.II.vDespAdu, 2, true);
            w.dec("vII", i.II.vII, 2, true);
            w.dec("vIOF", i.II.vIOF, 2, true);
            w.fecha("II");
        }
    }
    // PIS and COFINS are attempted for every item; each is left out when its CST is blank.
    pis(i.PIS);
    const TPISST &ps = i.PISST;
    if (ps.vBC > 0 || ps.pPIS > 0 || ps.qBCProd > 0 || ps.vAliqProd > 0 || ps.vPIS > 0) {
        w.abre("PISST");
        // PISST and COFINSST take the quantity form when a quantity or unit rate is positive,
        // otherwise the base and percentage form.
        if (ps.qBCProd > 0 || ps.vAliqProd > 0) {
            w.dec("qBCProd", ps.qBCProd, 4, true, 12);
            w.dec("vAliqProd", ps.vAliqProd, 4, true, 11);
        } else {
            w.dec("vBC", ps.vBC, 2, true);
            w.dec("pPIS", ps.pPIS, TAXA, true, 3);
        }
        w.dec("vPIS", ps.vPIS, 2, true);
        w.cod("indSomaPISST", ps.indSomaPISST, 1);
        w.fecha("PISST");
    }
    cofins(i.COFINS);
    const TCOFINSST &cs = i.COFINSST;
    if (cs.vBC > 0 || cs.pCOFINS > 0 || cs.qBCProd > 0 || cs.vAliqProd > 0 || cs.vCOFINS > 0) {
        w.abre("COFINSST");
        if (cs.qBCProd > 0 || cs.vAliqProd > 0) {
            w.dec("qBCProd", cs.qBCProd, 4, true, 12);
            w.dec("vAliqProd", cs.vAliqProd, 4, true, 11);
        } else {
            w.dec("vBC", cs.vBC, 2, true);
            w.dec("pCOFINS", cs.pCOFINS, TAXA, true, 3);
        }
        w.dec("vCOFINS", cs.vCOFINS, 2, true);
        w.cod("indSomaCOFINSST", cs.indSomaCOFINSST, 1);
        w.fecha("COFINSST");
    }
    const TICMSUFDest &u = i.ICMSUFDest;
    // The interstate group is keyed on the base or either share being positive; the FCP fields
    // inside it are optional.
    if (u.vBCUFDest > 0 || u.vICMSUFDest > 0 || u.vICMSUFRemet > 0) {
        w.abre("ICMSUFDest");
        w.dec("vBCUFDest", u.vBCUFDest, 2, true, 13, "Base de cálculo do ICMS na UF de destino");
        w.dec("vBCFCPUFDest", u.vBCFCPUFDest, 2, false);
        w.dec("pFCPUFDest", u.pFCPUFDest, TAXA, false, 3);
        w.dec("pICMSUFDest", u.pICMSUFDest, TAXA, true, 3, "Alíquota interna da UF de destino");
        // The interstate rate is one of "4.00", "7.00", "12.00".
        w.dec("pICMSInter", u.pICMSInter, 2, true, 3, "Alíquota interestadual");
        w.dec("pICMSInterPart", u.pICMSInterPart, TAXA, true, 3, "Percentual de partilha");
        w.dec("vFCPUFDest", u.vFCPUFDest, 2, false);
        w.dec("vICMSUFDest", u.vICMSUFDest, 2, true, 13, "Valor do ICMS para a UF de destino");
        w.dec("vICMSUFRemet", u.vICMSUFRemet, 2, true, 13, "Valor do ICMS para a UF do remetente");
        w.fecha("ICMSUFDest");
    }
    w.fecha("imposto");
}

void TGerador::icmsFCP(const TICMS &i, bool comBase)
{
    // This writes nothing when every FCP value is zero or less. ICMS00 passes comBase false and so
    // omits vBCFCP.
    if (i.pFCP <= 0 && i.vFCP <= 0 && i.vBCFCP <= 0)
        return;
    if (comBase)
        w.dec("vBCFCP", i.vBCFCP, 2, true);
    w.dec("pFCP", i.pFCP, TAXA, true, 3);
    w.dec("vFCP", i.vFCP, 2, true);
}

void TGerador::icmsST(const TICMS &i)
{
    // The MVA and base reduction are optional, while base, rate and value are required even when
    // zero. FCP-ST follows only when one of its values is positive.
    w.num("modBCST", i.modBCST, 1, 1, true, "Modalidade de determinação da BC do ICMS ST");
    w.dec("pMVAST", i.pMVAST, TAXA, false, 3);
    w.dec("pRedBCST", i.pRedBCST, TAXA, false, 3);
    w.dec("vBCST", i.vBCST, 2, true, 13, "Valor da BC do ICMS ST");
    w.dec("pICMSST", i.pICMSST, TAXA, true, 3, "Alíquota do ICMS ST");
    w.dec("vICMSST", i.vICMSST, 2, true, 13, "Valor do ICMS ST");
    icmsFCPST(i);
}

void TGerador::icmsFCPST(const TICMS &i)
{
    if (i.vBCFCPST <= 0 && i.pFCPST <= 0 && i.vFCPST <= 0)
        return;
    w.dec("vBCFCPST", i.vBCFCPST, 2, true);
    w.dec("pFCPST", i.pFCPST, TAXA, true, 3);
    w.dec("vFCPST", i.vFCPST, 2, true);
}

void TGerador::icmsRetido(const TICMS &i)
{
    // When forced by the configuration, all four retained fields go out even at zero,
    // vICMSSubstituto included; without forcing, vICMSSubstituto appears only when positive.
    if (forcaRetido() || i.vBCSTRet > 0 || i.pST > 0 || i.vICMSSubstituto > 0 || i.vICMSSTRet > 0) {
        w.dec("vBCSTRet", i.vBCSTRet, 2, true, 13, "Valor da BC do ICMS ST retido");
        w.dec("pST", i.pST, TAXA, true, 3, "Alíquota suportada pelo consumidor final");
        w.dec("vICMSSubstituto", i.vICMSSubstituto, 2, forcaRetido(), 13, "Valor do ICMS do substituto");
        w.dec("vICMSSTRet", i.vICMSSTRet, 2, true, 13, "Valor do ICMS ST retido");
    }
    // The retained FCP and effective groups each depend only on their own values, whatever the
    // forcing says.
    if (i.vBCFCPSTRet > 0 || i.pFCPSTRet > 0 || i.vFCPSTRet > 0) {
        w.dec("vBCFCPSTRet", i.vBCFCPSTRet, 2, true);
        w.dec("pFCPSTRet", i.pFCPSTRet, TAXA, true, 3);
        w.dec("vFCPSTRet", i.vFCPSTRet, 2, true);
    }
    if (i.pRedBCEfet > 0 || i.vBCEfet > 0 || i.pICMSEfet > 0 || i.vICMSEfet > 0) {
        w.dec("pRedBCEfet", i.pRedBCEfet, TAXA, true, 3);
        w.dec("vBCEfet", i.vBCEfet, 2, true);
        w.dec("pICMSEfet", i.pICMSEfet, TAXA, true, 3);
        w.dec("vICMSEfet", i.vICMSEfet, 2, true);
    }
}

void TGerador::icmsDeson(const TICMS &i)
{
    // The exemption amount and its reason are written together, only for a positive amount.
    if (i.vICMSDeson <= 0)
        return;
    w.dec("vICMSDeson", i.vICMSDeson, 2, true);
    w.num("motDesICMS", i.motDesICMS, 1, 2, true, "Motivo da desoneração do ICMS");
}

void TGerador::icmsSTDeson(const TICMS &i)
{
    if (i.vICMSSTDeson <= 0)
        return;
    w.dec("vICMSSTDeson", i.vICMSSTDeson, 2, true);
    w.num("motDesICMSST", i.motDesICMSST, 1, 2, true, "Motivo da desoneração do ICMS ST");
}

void TGerador::icms(const TICMS &i)
{
    w.abre("ICMS");
    const QString csosn = i.CSOSN.trimmed();
    const QString cst = i.CST.trimmed();
    auto inicio = [&](const char *grupo, const char *tagCodigo, const QString &codigo) {
        w.abre(grupo);
        w.num("orig", i.orig, 1, 1, true, "Origem da mercadoria");
        // The code's minimum size is 3 for "CSOSN" and 2 for "CST", tested by the second and third
        // letters of the tag name.
        w.txt(tagCodigo, codigo, tagCodigo[1] == 'S' && tagCodigo[2] == 'O' ? 3 : 2, 3, true, "Tributação do ICMS");
    };
    auto proprio = [&](bool reducao) {
        w.num("modBC", i.modBC, 1, 1, true, "Modalidade de determinação da BC do ICMS");
        if (reducao)
            w.dec("pRedBC", i.pRedBC, TAXA, true, 3, "Percentual de redução da BC");
        w.dec("vBC", i.vBC, 2, true, 13, "Valor da BC do ICMS");
        w.dec("pICMS", i.pICMS, TAXA, true, 3, "Alíquota do ICMS");
        w.dec("vICMS", i.vICMS, 2, true, 13, "Valor do ICMS");
    };
    // A CSOSN selects the Simples Nacional groups unless the CST is 61, which is written as ICMS61
    // even with a CSOSN.
    if (!csosn.isEmpty() && cst != u"61"_s) {
        const int c = csosn.toInt();
        if (c == 101) {
            inicio("ICMSSN101", "CSOSN", csosn);
            w.dec("pCredSN", i.pCredSN, TAXA, true, 3, "Alíquota aplicável de cálculo do crédito");
            w.dec("vCredICMSSN", i.vCredICMSSN, 2, true, 13, "Valor de crédito do ICMS");
            w.fecha("ICMSSN101");
        } else if (c == 201) {
            inicio("ICMSSN201", "CSOSN", csosn);
            icmsST(i);
            w.dec("pCredSN", i.pCredSN, TAXA, true, 3, "Alíquota aplicável de cálculo do crédito");
            w.dec("vCredICMSSN", i.vCredICMSSN, 2, true, 13, "Valor de crédito do ICMS");
            w.fecha("ICMSSN201");
        } else if (c == 202 || c == 203) {
            inicio("ICMSSN202", "CSOSN", csosn);
            icmsST(i);
            w.fecha("ICMSSN202");
        } else if (c == 500) {
            inicio("ICMSSN500", "CSOSN", csosn);
            icmsRetido(i);
            w.fecha("ICMSSN500");
        } else if (c == 900) {
            inicio("ICMSSN900", "CSOSN", csosn);
            // Each part of ICMSSN900 appears only when its own values are set, so an all-zero item
            // writes just orig and CSOSN.
            if (i.vBC > 0 || i.vICMS > 0 || i.pICMS > 0) {
                w.num("modBC", i.modBC, 1, 1, true);
                w.dec("vBC", i.vBC, 2, true);
                w.dec("pRedBC", i.pRedBC, TAXA, false, 3);
                w.dec("pICMS", i.pICMS, TAXA, true, 3);
                w.dec("vICMS", i.vICMS, 2, true);
            }
            if (i.vBCST > 0 || i.vICMSST > 0 || i.pICMSST > 0)
                icmsST(i);
            if (i.pCredSN > 0 || i.vCredICMSSN > 0) {
                w.dec("pCredSN", i.pCredSN, TAXA, true, 3);
                w.dec("vCredICMSSN", i.vCredICMSSN, 2, true);
            }
            w.fecha("ICMSSN900");
        } else {
            // 102, 103, 300, 400 (and an unknown code, which the schema check reports)
            inicio("ICMSSN102", "CSOSN", csosn);
            w.fecha("ICMSSN102");
        }
        w.fecha("ICMS");
        return;
    }

    // The numeric value is used only to pick the partilha and repasse groups; every other choice
    // compares the trimmed text, so "0" does not match "00" and ends in ICMS90.
    const int c = cst.toInt();
    // With the Partilha flag set, CST 10 or 90 writes ICMSPart instead of ICMS10 or ICMS90,
    // including the operation's base share and the UF owed the ST.
    if ((c == 10 || c == 90) && i.Partilha) {
        inicio("ICMSPart", "CST", cst);
        w.num("modBC", i.modBC, 1, 1, true);
        w.dec("vBC", i.vBC, 2, true);
        w.dec("pRedBC", i.pRedBC, TAXA, false, 3);
        w.dec("pICMS", i.pICMS, TAXA, true, 3);
        w.dec("vICMS", i.vICMS, 2, true);
        icmsST(i);
        w.dec("pBCOp", i.pBCOp, TAXA, true, 3, "Percentual da BC da operação própria");
        w.txt("UFST", i.UFST, 2, 2, true, "UF para a qual é devido o ICMS ST");
        w.fecha("ICMSPart");
    } else if ((c == 41 || c == 60) && i.Repasse) {
        inicio("ICMSST", "CST", cst);
        w.dec("vBCSTRet", i.vBCSTRet, 2, true);
        w.dec("pST", i.pST, TAXA, false, 3);
        w.dec("vICMSSubstituto", i.vICMSSubstituto, 2, false);
        w.dec("vICMSSTRet", i.vICMSSTRet, 2, true);
        if (i.vBCFCPSTRet > 0 || i.pFCPSTRet > 0 || i.vFCPSTRet > 0) {
            w.dec("vBCFCPSTRet", i.vBCFCPSTRet, 2, true);
            w.dec("pFCPSTRet", i.pFCPSTRet, TAXA, true, 3);
            w.dec("vFCPSTRet", i.vFCPSTRet, 2, true);
        }
        w.dec("vBCSTDest", i.vBCSTDest, 2, true);
        w.dec("vICMSSTDest", i.vICMSSTDest, 2, true);
        if (i.pRedBCEfet > 0 || i.vBCEfet > 0 || i.pICMSEfet > 0 || i.vICMSEfet > 0) {
            w.dec("pRedBCEfet", i.pRedBCEfet, TAXA, true, 3);
            w.dec("vBCEfet", i.vBCEfet, 2, true);
            w.dec("pICMSEfet", i.pICMSEfet, TAXA, true, 3);
            w.dec("vICMSEfet", i.vICMSEfet, 2, true);
        }
        w.fecha("ICMSST");
    } else if (cst == u"00"_s) {
        inicio("ICMS00", "CST", cst);
        proprio(false);
        icmsFCP(i, false);
        w.fecha("ICMS00");
    } else if (cst == u"02"_s) {
        inicio("ICMS02", "CST", cst);
        w.dec("qBCMono", i.qBCMono, 4, false, 11);
        w.dec("adRemICMS", i.adRemICMS, TAXA, true, 3);
        w.dec("vICMSMono", i.vICMSMono, 2, true);
        w.fecha("ICMS02");
    } else if (cst == u"10"_s) {
        inicio("ICMS10", "CST", cst);
        proprio(false);
        icmsFCP(i, true);
        icmsST(i);
        icmsSTDeson(i);
        w.fecha("ICMS10");
    } else if (cst == u"15"_s) {
        inicio("ICMS15", "CST", cst);
        w.dec("qBCMono", i.qBCMono, 4, false, 11);
        w.dec("adRemICMS", i.adRemICMS, TAXA, true, 3);
        w.dec("vICMSMono", i.vICMSMono, 2, true);
        w.dec("qBCMonoReten", i.qBCMonoReten, 4, false, 11);
        w.dec("adRemICMSReten", i.adRemICMSReten, TAXA, true, 3);
        w.dec("vICMSMonoReten", i.vICMSMonoReten, 2, true);
        // The ad rem reduction and its reason go out together; motRedAdRem is required then, so a
        // negative one writes empty with a warning.
        if (i.pRedAdRem > 0) {
            w.dec("pRedAdRem", i.pRedAdRem, 2, true, 3);
            w.cod("motRedAdRem", i.motRedAdRem, 1, true);
        }
        w.fecha("ICMS15");
    } else if (cst == u"20"_s) {
        inicio("ICMS20", "CST", cst);
        proprio(true);
        icmsFCP(i, true);
        icmsDeson(i);
        w.fecha("ICMS20");
    } else if (cst == u"30"_s) {
        inicio("ICMS30", "CST", cst);
        icmsST(i);
        icmsDeson(i);
        w.fecha("ICMS30");
    } else if (cst == u"40"_s || cst == u"41"_s || cst == u"50"_s) {
        inicio("ICMS40", "CST", cst);
        icmsDeson(i);
        w.fecha("ICMS40");
    } else if (cst == u"51"_s) {
        inicio("ICMS51", "CST", cst);
        w.num("modBC", i.modBC, 1, 1, true);
        w.dec("pRedBC", i.pRedBC, TAXA, false, 3);
        w.dec("vBC", i.vBC, 2, false);
        w.dec("pICMS", i.pICMS, TAXA, false, 3);
        w.dec("vICMSOp", i.vICMSOp, 2, false);
        w.dec("pDif", i.pDif, TAXA, false, 3);
        w.dec("vICMSDif", i.vICMSDif, 2, false);
        w.dec("vICMS", i.vICMS, 2, false);
        icmsFCP(i, true);
        if (i.pFCPDif > 0 || i.vFCPDif > 0) {
            w.dec("pFCPDif", i.pFCPDif, TAXA, true, 3);
            w.dec("vFCPDif", i.vFCPDif, 2, true);
            w.dec("vFCPEfet", i.vFCPEfet, 2, false);
        }
        w.fecha("ICMS51");
    } else if (cst == u"53"_s) {
        inicio("ICMS53", "CST", cst);
        w.dec("qBCMono", i.qBCMono, 4, false, 11);
        w.dec("adRemICMS", i.adRemICMS, TAXA, false, 3);
        w.dec("vICMSMonoOp", i.vICMSMonoOp, 2, false);
        w.dec("pDif", i.pDif, TAXA, false, 3);
        w.dec("vICMSMonoDif", i.vICMSMonoDif, 2, false);
        w.dec("vICMSMono", i.vICMSMono, 2, false);
        w.fecha("ICMS53");
    } else if (cst == u"60"_s) {
        inicio("ICMS60", "CST", cst);
        icmsRetido(i);
        w.fecha("ICMS60");
    } else if (cst == u"61"_s) {
        inicio("ICMS61", "CST", cst);
        w.dec("qBCMonoRet", i.qBCMonoRet, 4, false, 11);
        w.dec("adRemICMSRet", i.adRemICMSRet, TAXA, true, 3);
        w.dec("vICMSMonoRet", i.vICMSMonoRet, 2, true);
        w.fecha("ICMS61");
    } else if (cst == u"70"_s) {
        inicio("ICMS70", "CST", cst);
        proprio(true);
        icmsFCP(i, true);
        icmsST(i);
        icmsDeson(i);
        icmsSTDeson(i);
        w.fecha("ICMS70");
    } else {
        // 90 (and an unknown code, which the schema check reports)
        inicio("ICMS90", "CST", cst);
        // ICMS90's own operation, including its FCP, is written only when base, tax or rate is
        // positive; ST follows the same rule with its own values.
        if (i.vBC > 0 || i.vICMS > 0 || i.pICMS > 0) {
            w.num("modBC", i.modBC, 1, 1, true);
            w.dec("vBC", i.vBC, 2, true);
            w.dec("pRedBC", i.pRedBC, TAXA, false, 3);
            w.dec("pICMS", i.pICMS, TAXA, true, 3);
            w.dec("vICMS", i.vICMS, 2, true);
            icmsFCP(i, true);
        }
        if (i.vBCST > 0 || i.vICMSST > 0 || i.pICMSST > 0)
            icmsST(i);
        icmsDeson(i);
        icmsSTDeson(i);
        w.fecha("ICMS90");
    }
    w.fecha("ICMS");
}

void TGerador::ipi(const TIPI &i)
{
    // There is no IPI group at all without a CST. When present, the producer, seal and cEnq fields
    // precede the IPITrib or IPINT group.
    const QString cst = i.CST.trimmed();
    if (cst.isEmpty())
        return;
    w.abre("IPI");
    w.txt("CNPJProd", documento(i.CNPJProd), 14, 14, false);
    w.txt("cSelo", i.cSelo, 1, 60, false);
    w.num("qSelo", i.qSelo, 1, 12, false);
    w.txt("cEnq", i.cEnq, 1, 3, true, "Código de enquadramento legal do IPI");
    if (cst == u"00"_s || cst == u"49"_s || cst == u"50"_s || cst == u"99"_s) {
        w.abre("IPITrib");
        w.txt("CST", cst, 2, 2, true, "Código da situação tributária do IPI");
        // A positive quantity or unit value selects the per-unit form; otherwise base and rate are
        // written, both required even at zero.
        if (i.qUnid > 0 || i.vUnid > 0) {
            w.dec("qUnid", i.qUnid, 4, true, 12);
            w.dec("vUnid", i.vUnid, 4, true, 11);
        } else {
            w.dec("vBC", i.vBC, 2, true);
            w.dec("pIPI", i.pIPI, TAXA, true, 3);
        }
        w.dec("vIPI", i.vIPI, 2, true, 13, "Valor do IPI");
        w.fecha("IPITrib");
    } else {
        w.abre("IPINT");
        w.txt("CST", cst, 2, 2, true, "Código da situação tributária do IPI");
        w.fecha("IPINT");
    }
    w.fecha("IPI");
}

void TGerador::pis(const TPIS &p)
{
    const QString cst = p.CST.trimmed();
    if (cst.isEmpty())
        return;
    // Numeric grouping: 1 or 2 give PISAliq, 3 gives PISQtde, 4 to 9 give PISNT, and anything else
    // gives PISOutr. A non-numeric CST converts to 0 and so lands in PISOutr.
    const int c = cst.toInt();
    w.abre("PIS");
    if (c == 1 || c == 2) {
        w.abre("PISAliq");
        w.txt("CST", cst, 2, 2, true);
        w.dec("vBC", p.vBC, 2, true);
        w.dec("pPIS", p.pPIS, TAXA, true, 3);
        w.dec("vPIS", p.vPIS, 2, true);
        w.fecha("PISAliq");
    } else if (c == 3) {
        w.abre("PISQtde");
        w.txt("CST", cst, 2, 2, true);
        w.dec("qBCProd", p.qBCProd, 4, true, 12);
        w.dec("vAliqProd", p.vAliqProd, 4, true, 11);
        w.dec("vPIS", p.vPIS, 2, true);
        w.fecha("PISQtde");
    } else if (c >= 4 && c <= 9) {
        w.abre("PISNT");
        w.txt("CST", cst, 2, 2, true);
        w.fecha("PISNT");
    } else {
        w.abre("PISOutr");
        w.txt("CST", cst, 2, 2, true);
        if (p.qBCProd > 0 || p.vAliqProd > 0) {
            w.dec("qBCProd", p.qBCProd, 4, true, 12);
            w.dec("vAliqProd", p.vAliqProd, 4, true, 11);
        } else {
            w.dec("vBC", p.vBC, 2, true);
            w.dec("pPIS", p.pPIS, TAXA, true, 3);
        }
        w.dec("vPIS", p.vPIS, 2, true);
        w.fecha("PISOutr");
    }
    w.fecha("PIS");
}

void TGerador::cofins(const TCOFINS &p)
{
    const QString cst = p.CST.trimmed();
    if (cst.isEmpty())
        return;
    // This is the same grouping and per-unit choice as pis, applied to COFINS.
    const int c = cst.toInt();
    w.abre("COFINS");
    if (c == 1 || c == 2) {
        w.abre("COFINSAliq");
        w.txt("CST", cst, 2, 2, true);
        w.dec("vBC", p.vBC, 2, true);
        w.dec("pCOFINS", p.pCOFINS, TAXA, true, 3);
        w.dec("vCOFINS", p.vCOFINS, 2, true);
        w.fecha("COFINSAliq");
    } else if (c == 3) {
        w.abre("COFINSQtde");
        w.txt("CST", cst, 2, 2, true);
        w.dec("qBCProd", p.qBCProd, 4, true, 12);
        w.dec("vAliqProd", p.vAliqProd, 4, true, 11);
        w.dec("vCOFINS", p.vCOFINS, 2, true);
        w.fecha("COFINSQtde");
    } else if (c >= 4 && c <= 9) {
        w.abre("COFINSNT");
        w.txt("CST", cst, 2, 2, true);
        w.fecha("COFINSNT");
    } else {
        w.abre("COFINSOutr");
        w.txt("CST", cst, 2, 2, true);
        if (p.qBCProd > 0 || p.vAliqProd > 0) {
            w.dec("qBCProd", p.qBCProd, 4, true, 12);
            w.dec("vAliqProd", p.vAliqProd, 4, true, 11);
        } else {
            w.dec("vBC", p.vBC, 2, true);
            w.dec("pCOFINS", p.pCOFINS, TAXA, true, 3);
        }
        w.dec("vCOFINS", p.vCOFINS, 2, true);
        w.fecha("COFINSOutr");
    }
    w.fecha("COFINS");
}

void TGerador::total()
{
    const TICMSTot &t = nfe.total.ICMSTot;
    w.abre("total");
    w.abre("ICMSTot");
    // ICMSTot is always written and its required totals go out as 0.00 when zero. The monophasic
    // quantities here use 2 decimals and are optional.
    w.dec("vBC", t.vBC, 2, true, 13, "Base de cálculo do ICMS");
    w.dec("vICMS", t.vICMS, 2, true, 13, "Valor total do ICMS");
    w.dec("vICMSDeson", t.vICMSDeson, 2, true, 13, "Valor total do ICMS desonerado");
    w.dec("vFCPUFDest", t.vFCPUFDest, 2, false);
    w.dec("vICMSUFDest", t.vICMSUFDest, 2, false, 13, "Valor total do ICMS interestadual para a UF de destino");
    w.dec("vICMSUFRemet", t.vICMSUFRemet, 2, false, 13, "Valor total do ICMS interestadual para a UF do remetente");
    w.dec("vFCP", t.vFCP, 2, true, 13, "Valor total do FCP");
    w.dec("vBCST", t.vBCST, 2, true, 13, "Base de cálculo do ICMS ST");
    w.dec("vST", t.vST, 2, true, 13, "Valor total do ICMS ST");
    w.dec("vFCPST", t.vFCPST, 2, true, 13, "Valor total do FCP retido por ST");
    w.dec("vFCPSTRet", t.vFCPSTRet, 2, true, 13, "Valor total do FCP retido anteriormente por ST");
    w.dec("qBCMono", t.qBCMono, 2, false);
    w.dec("vICMSMono", t.vICMSMono, 2, false);
    w.dec("qBCMonoReten", t.qBCMonoReten, 2, false);
    w.dec("vICMSMonoReten", t.vICMSMonoReten, 2, false);
    w.dec("qBCMonoRet", t.qBCMonoRet, 2, false);
    w.dec("vICMSMonoRet", t.vICMSMonoRet, 2, false);
    w.dec("vProd", t.vProd, 2, true, 13, "Valor total dos produtos e serviços");
    w.dec("vFrete", t.vFrete, 2, true, 13, "Valor total do frete");
    w.dec("vSeg", t.vSeg, 2, true, 13, "Valor total do seguro");
    w.dec("vDesc", t.vDesc, 2, true, 13, "Valor total do desconto");
    w.dec("vII", t.vII, 2, true, 13, "Valor total do II");
    w.dec("vIPI", t.vIPI, 2, true, 13, "Valor total do IPI");
    w.dec("vIPIDevol", t.vIPIDevol, 2, true, 13, "Valor total do IPI devolvido");
    w.dec("vPIS", t.vPIS, 2, true, 13, "Valor do PIS");
    w.dec("vCOFINS", t.vCOFINS, 2, true, 13, "Valor do COFINS");
    w.dec("vOutro", t.vOutro, 2, true, 13, "Outras despesas acessórias");
    w.dec("vNF", t.vNF, 2, true, 13, "Valor total da NF-e");
    w.dec("vTotTrib", t.vTotTrib, 2, false, 13, "Valor aproximado total de tributos");
    w.fecha("ICMSTot");
    const TISSQNtot &s = nfe.total.ISSQNtot;
    // ISSQNtot is written when a competence date is valid or services are positive; once written,
    // dCompet becomes required.
    if (s.dCompet.isValid() || s.vServ > 0) {
        w.abre("ISSQNtot");
        w.dec("vServ", s.vServ, 2, false);
        w.dec("vBC", s.vBC, 2, false);
        w.dec("vISS", s.vISS, 2, false);
        w.dec("vPIS", s.vPIS, 2, false);
        w.dec("vCOFINS", s.vCOFINS, 2, false);
        w.data("dCompet", s.dCompet, true, "Data da prestação do serviço");
        w.dec("vDeducao", s.vDeducao, 2, false);
        w.dec("vOutro", s.vOutro, 2, false);
        w.dec("vDescIncond", s.vDescIncond, 2, false);
        w.dec("vDescCond", s.vDescCond, 2, false);
        w.dec("vISSRet", s.vISSRet, 2, false);
        w.num("cRegTrib", s.cRegTrib, 1, 1, false);
        w.fecha("ISSQNtot");
    }
    const TRetTrib &r = nfe.total.retTrib;
    // retTrib appears when any withholding value is positive; every field inside it stays
    // optional.
    if (r.vRetPIS > 0 || r.vRetCOFINS > 0 || r.vRetCSLL > 0 || r.vBCIRRF > 0 || r.vIRRF > 0 || r.vBCRetPrev > 0
        || r.vRetPrev > 0) {
        w.abre("retTrib");
        w.dec("vRetPIS", r.vRetPIS, 2, false);
        w.dec("vRetCOFINS", r.vRetCOFINS, 2, false);
        w.dec("vRetCSLL", r.vRetCSLL, 2, false);
        w.dec("vBCIRRF", r.vBCIRRF, 2, false);
        w.dec("vIRRF", r.vIRRF, 2, false);
        w.dec("vBCRetPrev", r.vBCRetPrev, 2, false);
        w.dec("vRetPrev", r.vRetPrev, 2, false);
        w.fecha("retTrib");
    }
    w.fecha("total");
}

void TGerador::transp()
{
    const TTransp &t = nfe.transp;
    w.abre("transp");
    w.num("modFrete", t.modFrete, 1, 1, true, "Modalidade do frete");
    const TTransporta &a = t.transporta;
    // The carrier group appears when any of its six texts is non-blank; its fields are all
    // optional. The IE follows the same digits-or-upper-case rule as the emitter's.
    if (!vazio(a.CNPJCPF + a.xNome + a.IE + a.xEnder + a.xMun + a.UF)) {
        w.abre("transporta");
        gravaCnpjCpf(w, a.CNPJCPF, false);
        w.txt("xNome", a.xNome, 2, 60, false, "Razão social ou nome do transportador");
        const QString ie = digitos(a.IE).isEmpty() ? a.IE.trimmed().toUpper() : digitos(a.IE);
        w.txt("IE", ie, 2, 14, false, "Inscrição estadual do transportador");
        w.txt("xEnder", a.xEnder, 1, 60, false, "Endereço completo");
        w.txt("xMun", a.xMun, 1, 60, false, "Nome do município");
        w.txt("UF", a.UF, 2, 2, false, "Sigla da UF");
        w.fecha("transporta");
    }
    const TRetTransp &r = t.retTransp;
    // The retained transport ICMS group is keyed on a positive service value only.
    if (r.vServ > 0) {
        w.abre("retTransp");
        w.dec("vServ", r.vServ, 2, true);
        w.dec("vBCRet", r.vBCRet, 2, true);
        w.dec("pICMSRet", r.pICMSRet, TAXA, true, 3);
        w.dec("vICMSRet", r.vICMSRet, 2, true);
        w.txt("CFOP", r.CFOP, 4, 4, true);
        w.num("cMunFG", r.cMunFG, 7, 7, true);
        w.fecha("retTransp");
    }
    auto veiculo = [&](const char *tag, const TVeiculo &v) {
        w.abre(tag);
        // The plate is upper-cased and loses its hyphen: "abc-1d23" becomes ABC1D23, which meets
        // the 7-character size.
        w.txt("placa", v.placa.toUpper().remove(u'-'), 7, 7, true, "Placa do veículo");
        w.txt("UF", v.UF, 2, 2, false);
        w.txt("RNTC", v.RNTC, 1, 20, false);
        w.fecha(tag);
    };
    // A wagon or a barge excludes the truck and its trailers; the wagon wins over the barge.
    if (!vazio(t.vagao)) {
        w.txt("vagao", t.vagao, 1, 20, true);
    } else if (!vazio(t.balsa)) {
        w.txt("balsa", t.balsa, 1, 20, true);
    } else {
        if (!vazio(t.veicTransp.placa))
            veiculo("veicTransp", t.veicTransp);
        for (const TVeiculo &v : t.reboque)
            veiculo("reboque", v);
    }
    for (const TVol &v : t.vol) {
        w.abre("vol");
        // qVol is optional, so zero volumes are left out rather than written as 0.
        w.num("qVol", v.qVol, 1, 15, false, "Quantidade de volumes transportados");
        w.txt("esp", v.esp, 1, 60, false, "Espécie dos volumes transportados");
        w.txt("marca", v.marca, 1, 60, false, "Marca dos volumes transportados");
        w.txt("nVol", v.nVol, 1, 60, false, "Numeração dos volumes transportados");
        w.dec("pesoL", v.pesoL, 3, false, 12, "Peso líquido");
        w.dec("pesoB", v.pesoB, 3, false, 12, "Peso bruto");
        for (const QString &l : v.lacres) {
            w.abre("lacres");
            w.txt("nLacre", l, 1, 60, true);
            w.fecha("lacres");
        }
        w.fecha("vol");
    }
    w.fecha("transp");
}

void TGerador::cobr()
{
    const TCobr &c = nfe.cobr;
    const TFat &f = c.fat;
    // The invoice group counts as present with a number or any positive value. Without it and
    // without installments, cobr is left out.
    const bool temFat = !vazio(f.nFat) || f.vOrig > 0 || f.vDesc > 0 || f.vLiq > 0;
    if (!temFat && c.dup.isEmpty())
        return;
    w.abre("cobr");
    if (temFat) {
        w.abre("fat");
        // With CamposFatObrigatorios off, zero values and a blank number are left out of fat
        // instead of written as 0.00 or empty.
        const bool obrig = cfg.CamposFatObrigatorios;
        w.txt("nFat", f.nFat, 1, 60, obrig, "Número da fatura");
        w.dec("vOrig", f.vOrig, 2, obrig, 13, "Valor original da fatura");
        w.dec("vDesc", f.vDesc, 2, obrig, 13, "Valor do desconto");
        w.dec("vLiq", f.vLiq, 2, obrig, 13, "Valor líquido da fatura");
        w.fecha("fat");
    }
    for (const TDup &d : c.dup) {
        w.abre("dup");
        w.txt("nDup", d.nDup, 1, 60, false, "Número da parcela");
        w.data("dVenc", d.dVenc, false, "Data de vencimento");
        w.dec("vDup", d.vDup, 2, true, 13, "Valor da parcela");
        w.fecha("dup");
    }
    w.fecha("cobr");
}

void TGerador::pag()
{
    const TPag &p = nfe.pag;
    w.abre("pag");
    for (const TDetPag &d : p.detPag) {
        w.abre("detPag");
        // indPag is written only when non-negative; card appears only for integration types 1 and
        // 2.
        w.cod("indPag", d.indPag, 1);
        w.txt("tPag", d.tPag, 2, 2, true, "Meio de pagamento");
        w.txt("xPag", d.xPag, 2, 60, false, "Descrição do meio de pagamento");
        w.dec("vPag", d.vPag, 2, true, 13, "Valor do pagamento");
        if (d.tpIntegra == 1 || d.tpIntegra == 2) {
            w.abre("card");
            w.num("tpIntegra", d.tpIntegra, 1, 1, true);
            w.txt("CNPJ", documento(d.CNPJ), 14, 14, false);
            w.txt("tBand", d.tBand, 2, 2, false);
            w.txt("cAut", d.cAut, 1, 20, false);
            w.fecha("card");
        }
        w.fecha("detPag");
    }
    if (p.detPag.isEmpty()) {
        // The group needs one entry: a document without payment data says "no payment".
        w.abre("detPag");
        w.txt("tPag", u"90"_s, 2, 2, true);
        w.dec("vPag", 0, 2, true);
        w.fecha("detPag");
    }
    // Change is optional and left out at zero.
    w.dec("vTroco", p.vTroco, 2, false, 13, "Valor do troco");
    w.fecha("pag");
}

void TGerador::infAdic()
{
    const TInfAdic &a = nfe.infAdic;
    // The group is skipped when both texts are blank and all three lists are empty.
    if (vazio(a.infAdFisco) && vazio(a.infCpl) && a.obsCont.isEmpty() && a.obsFisco.isEmpty() && a.procRef.isEmpty())
        return;
    w.abre("infAdic");
    w.txt("infAdFisco", a.infAdFisco, 1, 2000, false, "Informações adicionais de interesse do fisco");
    w.txt("infCpl", a.infCpl, 1, 5000, false, "Informações complementares de interesse do contribuinte");
    for (const TObsCont &o : a.obsCont) {
        w.abre("obsCont", TEscritorXml::Atributo("xCampo", w.filtra(o.xCampo.trimmed())));
        w.txt("xTexto", o.xTexto, 1, 60, true);
        w.fecha("obsCont");
    }
    for (const TObsCont &o : a.obsFisco) {
        w.abre("obsFisco", TEscritorXml::Atributo("xCampo", w.filtra(o.xCampo.trimmed())));
        w.txt("xTexto", o.xTexto, 1, 60, true);
        w.fecha("obsFisco");
    }
    for (const TProcRef &r : a.procRef) {
        w.abre("procRef");
        w.txt("nProc", r.nProc, 1, 60, true);
        w.num("indProc", r.indProc, 1, 1, true);
        w.txt("tpAto", r.tpAto, 2, 2, false);
        w.fecha("procRef");
    }
    w.fecha("infAdic");
}

void TGerador::cana()
{
    const TCana &c = nfe.cana;
    // The group is written when any of its four inputs is present; its totals are then required
    // and written even at zero.
    if (vazio(c.safra) && vazio(c.ref) && c.forDia.isEmpty() && c.deduc.isEmpty())
        return;
    w.abre("cana");
    w.txt("safra", c.safra, 4, 9, true, "Identificação da safra");
    w.txt("ref", c.ref, 7, 7, true, "Mês e ano de referência");
    for (const TForDia &d : c.forDia) {
        // The day is a plain number written straight into the attribute; quantities carry 10
        // decimals.
        w.abre("forDia", "dia=\"" + QByteArray::number(d.dia) + '"');
        w.dec("qtde", d.qtde, 10, true, 11);
        w.fecha("forDia");
    }
    w.dec("qTotMes", c.qTotMes, 10, true, 11);
    w.dec("qTotAnt", c.qTotAnt, 10, true, 11);
    w.dec("qTotGer", c.qTotGer, 10, true, 11);
    for (const TDeduc &d : c.deduc) {
        w.abre("deduc");
        w.txt("xDed", d.xDed, 1, 60, true);
        w.dec("vDed", d.vDed, 2, true);
        w.fecha("deduc");
    }
    w.dec("vFor", c.vFor, 2, true);
    w.dec("vTotDed", c.vTotDed, 2, true);
    w.dec("vLiqFor", c.vLiqFor, 2, true);
    w.fecha("cana");
}

void TGerador::signature()
{
    const TSignature &s = nfe.Signature;
    // Written when any of the three values is present. The URI falls back to "#" plus the Id, so
    // it points at infNFe.
    if (vazio(s.DigestValue) && vazio(s.SignatureValue) && vazio(s.X509Certificate))
        return;
    const QByteArray uri = vazio(s.URI) ? "#" + nfe.infNFe.ID.toLatin1() : s.URI.trimmed().toLatin1();
    QByteArray &b = w.buffer();
    b.append("<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
             "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
             "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/><Reference URI=\"");
    TEscritorXml::AnexaEscapado(b, uri);
    b.append("\"><Transforms><Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
             "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></Transforms>"
             "<DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/><DigestValue>");
    // Digest, signature and certificate are trimmed and appended as Latin-1 without escaping.
    b.append(s.DigestValue.trimmed().toLatin1());
    b.append("</DigestValue></Reference></SignedInfo><SignatureValue>");
    b.append(s.SignatureValue.trimmed().toLatin1());
    b.append("</SignatureValue><KeyInfo><X509Data><X509Certificate>");
    b.append(s.X509Certificate.trimmed().toLatin1());
    b.append("</X509Certificate></X509Data></KeyInfo></Signature>");
}

QByteArray TGerador::protNFe()
{
    const TProcNFe &p = nfe.procNFe;
    // A stored protNFe element is written verbatim, so the protocol keeps exactly what was
    // received; only without it is one rebuilt from the fields.
    if (!vazio(p.XML_prot))
        return p.XML_prot.trimmed().toUtf8();
    // The rebuilding writer has no warnings list, so missing protocol fields only produce empty
    // elements.
    TEscritor e(cfg, nullptr);
    e.bruto("<protNFe versao=\"" + QByteArray::number(nfe.infNFe.Versao, 'f', 2) + "\">");
    e.abre("infProt");
    e.num("tpAmb", p.tpAmb, 1, 1, true);
    e.txt("verAplic", p.verAplic, 1, 20, true);
    e.txt("chNFe", p.chNFe, 44, 44, true);
    e.dh("dhRecbto", p.dhRecbto, true);
    e.txt("nProt", p.nProt, 15, 15, false);
    e.txt("digVal", p.digVal, 28, 28, false);
    e.num("cStat", p.cStat, 3, 3, true);
    e.txt("xMotivo", p.xMotivo, 1, 255, true);
    if (!vazio(p.cMsg)) {
        e.txt("cMsg", p.cMsg, 1, 4, true);
        e.txt("xMsg", p.xMsg, 1, 200, true);
    }
    e.fecha("infProt");
    e.bruto("</protNFe>");
    return e.buffer();
}

} // namespace

QString TNFeXML::FiltrarTexto(const QString &aTexto, const TConfiguracaoXML &aConfig)
{
    // Exposes the writer's text filter under the engine's name; there is one filter for every
    // document type.
    return TEscritorXml::FiltrarTexto(aTexto, aConfig);
}

void TNFeXML::doCalculaChave(TNFe &aNFe)
{
    TIde &i = aNFe.ide;
    // A cNF of 0 or -1 is drawn afresh from nNF; any other value is kept, so regenerating an
    // existing key reuses it.
    if (i.cNF == 0 || i.cNF == -1)
        i.cNF = TChaveNFe::NovoCodigoNumerico(i.nNF);
    // A document of the avulsa type uses its CNPJ in the key; otherwise the emitter's CNPJ or CPF
    // is used.
    const QString doc = aNFe.avulsa.CNPJ.trimmed().isEmpty() ? aNFe.emit.CNPJCPF : aNFe.avulsa.CNPJ;
    const QString chave = TChaveNFe::Gerar(i.cUF, i.dhEmi, doc, i.mod, i.serie, i.nNF, i.tpEmis, i.cNF);
    aNFe.infNFe.ID = u"NFe"_s + chave;
    // cDV is the key's last character and cNF is read back from its characters 35 to 42, so both
    // match the key as built. For example, a key ending in '7' gives cDV 7.
    i.cDV = chave.at(43).unicode() - u'0';
    i.cNF = QStringView(chave).mid(35, 8).toInt();
}

QByteArray TNFeXML::Gerar(const TNFe &aNFe, const TConfiguracaoXML &aConfig, QStringList *aAlertas)
{
    // A fresh generator per call, so each document starts from an empty buffer and an empty level
    // stack.
    return TGerador(aNFe, aConfig, aAlertas).gerar();
}
