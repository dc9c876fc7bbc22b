/*
 * Evaluates record filters written in a small SQL-like language: comparisons, IS [NOT] NULL, [NOT]
 * LIKE, AND, OR, NOT and parentheses, over fields and literals. TExpressaoFiltro parses the text
 * once through Analisador. Analisador splits the text into tokens, builds a tree of No nodes, and
 * resolves each field name to an index through the caller's aCampo. Avaliar then walks that tree
 * for each record. It fetches field values by index through aValor and compares them with
 * CompararValores.
 */
#include "ClientDataSet.Expressao.h"

#include "Quillon.Erro.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>

#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace quillon::dataset {

namespace {

// Bool counts as a number, so TRUE compares equal to 1.
bool ehNumero(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

bool ehTempo(const QVariant &v)
{
    const int t = v.typeId();
    return t == QMetaType::QDate || t == QMetaType::QDateTime || t == QMetaType::QTime;
}

// Dates written the Brazilian way in a filter ('25/12/2024') or ISO.
QDateTime paraDataHora(const QVariant &v)
{
    // Typed values convert directly. A time alone is placed on one fixed day, so two times compare
    // by clock value.
    switch (v.typeId()) {
    case QMetaType::QDate:
        return v.toDate().startOfDay();
    case QMetaType::QDateTime:
        return v.toDateTime();
    case QMetaType::QTime:
        return QDateTime(QDate(1899, 12, 30), v.toTime());
    default:
        break;
    }
    // Text is tried in the Brazilian forms, longest first, then as ISO date-time, then as ISO
    // date. Anything else gives an invalid QDateTime, which sends the caller on to its next rule.
    // Example: '25/12/2024' matches the third form and becomes midnight of that day.
    const QString s = v.toString().trimmed();
    for (const auto &formato : { u"dd/MM/yyyy HH:mm:ss"_s, u"dd/MM/yyyy HH:mm"_s, u"dd/MM/yyyy"_s }) {
        QDateTime dt = QDateTime::fromString(s, formato);
        if (dt.isValid())
            return dt;
    }
    QDateTime dt = QDateTime::fromString(s, Qt::ISODate);
    if (dt.isValid())
        return dt;
    const QDate d = QDate::fromString(s, Qt::ISODate);
    return d.isValid() ? d.startOfDay() : QDateTime();
}

} // namespace

// Returns -1, 0 or 1. The rules are tried in order: nulls, numbers, a number against text that
// parses as one, times, byte arrays, and finally text.
int CompararValores(const QVariant &a, const QVariant &b, bool aIgnorarCaixa)
{
    const bool na = a.isNull();
    const bool nb = b.isNull();
    // A null sorts before any value and equals another null, so (null, 5) gives -1.
    if (na || nb)
        return na == nb ? 0 : (na ? -1 : 1);
    if (ehNumero(a) && ehNumero(b)) {
        // Integers compare as qint64 so that large values keep every digit. A Double or Float on
        // either side switches the comparison to double.
        if (a.typeId() != QMetaType::Double && b.typeId() != QMetaType::Double && a.typeId() != QMetaType::Float
            && b.typeId() != QMetaType::Float) {
            const qint64 x = a.toLongLong();
            const qint64 y = b.toLongLong();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        const double x = a.toDouble();
        const double y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (ehNumero(a) || ehNumero(b)) {
        bool oka = false;
        bool okb = false;
        const double x = a.toDouble(&oka);
        const double y = b.toDouble(&okb);
        if (oka && okb)
            return x < y ? -1 : (x > y ? 1 : 0);
    }
    // A date, date-time or time on either side makes the other side parse as a date too. A filter
    // literal '25/12/2024' therefore compares with a QDate field by day.
    if (ehTempo(a) || ehTempo(b)) {
        const QDateTime x = paraDataHora(a);
        const QDateTime y = paraDataHora(b);
        if (x.isValid() && y.isValid())
            return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.typeId() == QMetaType::QByteArray && b.typeId() == QMetaType::QByteArray) {
        const QByteArray x = a.toByteArray();
        const QByteArray y = b.toByteArray();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    // Last resort: two texts holding digits also land here, and they compare character by
    // character.
    return QString::compare(a.toString(), b.toString(), aIgnorarCaixa ? Qt::CaseInsensitive : Qt::CaseSensitive);
}

// One node of the parse tree. Ou and E use esq and dir, and Nao uses only esq. Nulo and Como test
// esq, reversed by negado, and Como also holds the compiled padrao. Comparacao keeps its operator
// in op. Leaves carry either a field index in campo or a value in literal.
struct No
{
    enum Tipo
    {
        Ou,
        E,
        Nao,
        Comparacao,
        Nulo,
        Como,
        Campo,
        Literal
    } tipo;
    QString op;
    int campo = -1;
    QVariant literal;
    bool negado = false;
    std::unique_ptr<No> esq;
    std::unique_ptr<No> dir;
    QRegularExpression padrao;
};

namespace {

struct Token
{
    enum Tipo
    {
        Fim,
        Ident,
        Texto,
        Numero,
        Op,
        AbreP,
        FechaP
    } tipo
        = Fim;
    QString texto;
};

// Recursive-descent parser. The whole text is tokenized in the constructor. Then ou, e, nao and
// comparacao give OR the lowest precedence and comparisons the highest. Example: "A = 1 OR B = 2
// AND C = 3" parses as A = 1 OR (B = 2 AND C = 3).
class Analisador
{
public:
    Analisador(const QString &aTexto, const std::function<int(const QString &)> &aCampo)
        : m_texto(aTexto)
        , m_campo(aCampo)
    {
        tokenizar();
    }

    std::unique_ptr<No> analisar()
    {
        auto no = ou();
        // Anything left over is an error rather than being ignored, such as a second comparison
        // without AND or OR.
        if (atual().tipo != Token::Fim)
            erro(u"texto inesperado \"%1\""_s.arg(atual().texto));
        return no;
    }

private:
    [[noreturn]] void erro(const QString &aMotivo) const
    {
        throw EQuillon(u"Filtro inválido (%1): %2"_s.arg(aMotivo, m_texto));
    }

    void tokenizar()
    {
        int i = 0;
        const int n = m_texto.size();
        while (i < n) {
            const QChar c = m_texto.at(i);
            if (c.isSpace()) {
                ++i;
            } else if (c == u'\'') {
                // A quote inside text is written doubled: 'D''AGUA' yields D'AGUA.
                QString s;
                ++i;
                bool fechado = false;
                while (i < n) {
                    if (m_texto.at(i) == u'\'') {
                        if (i + 1 < n && m_texto.at(i + 1) == u'\'') {
                            s += u'\'';
                            i += 2;
                            continue;
                        }
                        fechado = true;
                        ++i;
                        break;
                    }
                    s += m_texto.at(i++);
                }
                if (!fechado)
                    erro(u"aspas sem fechamento"_s);
                m_tokens.push_back({ Token::Texto, s });
            } else if (c.isDigit() || (c == u'-' && i + 1 < n && m_texto.at(i + 1).isDigit() && ultimoPedeValor())) {
                int ini = i++;
                while (i < n && (m_texto.at(i).isDigit() || m_texto.at(i) == u'.'))
                    ++i;
                m_tokens.push_back({ Token::Numero, m_texto.mid(ini, i - ini) });
            } else if (c.isLetter() || c == u'_') {
                int ini = i++;
                while (i < n && (m_texto.at(i).isLetterOrNumber() || m_texto.at(i) == u'_'))
                    ++i;
                m_tokens.push_back({ Token::Ident, m_texto.mid(ini, i - ini) });
            } else if (c == u'[') {
                const int fim = m_texto.indexOf(u']', i);
                if (fim < 0)
                    erro(u"colchete sem fechamento"_s);
                m_tokens.push_back({ Token::Ident, m_texto.mid(i + 1, fim - i - 1) });
                i = fim + 1;
            } else if (c == u'(') {
                m_tokens.push_back({ Token::AbreP, u"("_s });
                ++i;
            } else if (c == u')') {
                m_tokens.push_back({ Token::FechaP, u")"_s });
                ++i;
            } else if (c == u'<' || c == u'>' || c == u'=' || c == u'!') {
                QString op(c);
                // A character followed by '=', or '<' followed by '>', is read as one
                // two-character operator. "!=" is stored as "<>", and a lone '!' is refused.
                if (i + 1 < n && (m_texto.at(i + 1) == u'=' || (c == u'<' && m_texto.at(i + 1) == u'>')))
                    op += m_texto.at(i + 1);
                if (op == u"!"_s)
                    erro(u"operador \"!\""_s);
                if (op == u"!="_s)
                    op = u"<>"_s;
                i += int(op.size());
                m_tokens.push_back({ Token::Op, op });
            } else {
                erro(u"caractere \"%1\""_s.arg(c));
            }
        }
        // No rule consumes the closing Fim token, so atual() always stays within m_tokens.
        m_tokens.push_back({ Token::Fim, QString() });
    }

    bool ultimoPedeValor() const
    {
        return m_tokens.empty() || m_tokens.back().tipo == Token::Op || m_tokens.back().tipo == Token::AbreP;
    }

    const Token &atual() const { return m_tokens.at(m_pos); }
    bool palavra(const char16_t *aPalavra) const
    {
        return atual().tipo == Token::Ident && atual().texto.compare(QStringView(aPalavra), Qt::CaseInsensitive) == 0;
    }

    std::unique_ptr<No> ou()
    {
        auto esq = e();
        // Left-associative: A OR B OR C becomes (A OR B) OR C.
        while (palavra(u"OR")) {
            ++m_pos;
            auto no = std::make_unique<No>();
            no->tipo = No::Ou;
            no->esq = std::move(esq);
            no->dir = e();
            esq = std::move(no);
        }
        return esq;
    }

    std::unique_ptr<No> e()
    {
        auto esq = nao();
        while (palavra(u"AND")) {
            ++m_pos;
            auto no = std::make_unique<No>();
            no->tipo = No::E;
            no->esq = std::move(esq);
            no->dir = nao();
            esq = std::move(no);
        }
        return esq;
    }

    std::unique_ptr<No> nao()
    {
        // NOT covers only the following NOT or comparison, so NOT A = 1 AND B = 2 negates only A =
        // 1.
        if (palavra(u"NOT")) {
            ++m_pos;
            auto no = std::make_unique<No>();
            no->tipo = No::Nao;
            no->esq = nao();
            return no;
        }
        return comparacao();
    }

    std::unique_ptr<No> comparacao()
    {
        // A parenthesis restarts parsing at the lowest precedence level, and a missing ")" is an
        // error.
        if (atual().tipo == Token::AbreP) {
            ++m_pos;
            auto no = ou();
            if (atual().tipo != Token::FechaP)
                erro(u"falta \")\""_s);
            ++m_pos;
            return no;
        }
        auto esq = operando();
        if (palavra(u"IS")) {
            ++m_pos;
            auto no = std::make_unique<No>();
            no->tipo = No::Nulo;
            if (palavra(u"NOT")) {
                no->negado = true;
                ++m_pos;
            }
            if (!palavra(u"NULL"))
                erro(u"esperado NULL"_s);
            ++m_pos;
            no->esq = std::move(esq);
            return no;
        }
        bool negado = false;
        // A NOT at this point belongs to LIKE, as in X NOT LIKE 'a%'. Before anything other than
        // LIKE it is refused.
        if (palavra(u"NOT")) {
            negado = true;
            ++m_pos;
        }
        if (palavra(u"LIKE")) {
            ++m_pos;
            auto no = std::make_unique<No>();
            no->tipo = No::Como;
            no->negado = negado;
            no->esq = std::move(esq);
            if (atual().tipo != Token::Texto)
                erro(u"LIKE pede um texto"_s);
            QString rx;
            // LIKE wildcards become a regular expression: % becomes .*, _ becomes one character,
            // and everything else is escaped. The pattern is anchored and dots match newlines. So
            // 'AB%' matches "ABC" and a multi-line text starting with AB, but not "XABC". The
            // match is case-sensitive.
            for (const QChar c : atual().texto) {
                if (c == u'%')
                    rx += u".*"_s;
                else if (c == u'_')
                    rx += u'.';
                else
                    rx += QRegularExpression::escape(QString(c));
            }
            no->padrao = QRegularExpression(
                QRegularExpression::anchoredPattern(rx), QRegularExpression::DotMatchesEverythingOption);
            ++m_pos;
            return no;
        }
        if (negado)
            erro(u"NOT fora de lugar"_s);
        // After the left operand, only IS, [NOT] LIKE or a comparison operator may follow.
        if (atual().tipo != Token::Op)
            erro(u"esperado um operador de comparação"_s);
        auto no = std::make_unique<No>();
        no->tipo = No::Comparacao;
        no->op = atual().texto;
        ++m_pos;
        no->esq = std::move(esq);
        no->dir = operando();
        return no;
    }

    // Texts become string literals. Numbers with a dot become double and other numbers qint64.
    // TRUE and FALSE, in any case, become bool. Any other identifier must be a field known to
    // aCampo, and it is resolved to its index once, at parse time.
    std::unique_ptr<No> operando()
    {
        auto no = std::make_unique<No>();
        const Token t = atual();
        switch (t.tipo) {
        case Token::Texto:
            no->tipo = No::Literal;
            no->literal = t.texto;
            break;
        case Token::Numero:
            no->tipo = No::Literal;
            if (t.texto.contains(u'.'))
                no->literal = t.texto.toDouble();
            else
                no->literal = t.texto.toLongLong();
            break;
        case Token::Ident:
            if (t.texto.compare(u"TRUE"_s, Qt::CaseInsensitive) == 0
                || t.texto.compare(u"FALSE"_s, Qt::CaseInsensitive) == 0) {
                no->tipo = No::Literal;
                no->literal = t.texto.compare(u"TRUE"_s, Qt::CaseInsensitive) == 0;
                break;
            }
            no->tipo = No::Campo;
            no->campo = m_campo(t.texto);
            if (no->campo < 0)
                erro(u"campo \"%1\" não existe"_s.arg(t.texto));
            break;
        default:
            erro(u"esperado um campo ou um valor"_s);
        }
        ++m_pos;
        return no;
    }

    QString m_texto;
    std::function<int(const QString &)> m_campo;
    std::vector<Token> m_tokens;
    size_t m_pos = 0;
};

// A leaf is either a field, read through aValor for the current record, or a fixed literal.
QVariant valorDe(const No &no, const std::function<QVariant(int)> &aValor)
{
    return no.tipo == No::Campo ? aValor(no.campo) : no.literal;
}

bool avaliar(const No &no, const std::function<QVariant(int)> &aValor)
{
    switch (no.tipo) {
    case No::Ou:
        // OR and AND stop early, so the right side is not read when the left side already decides
        // the result.
        return avaliar(*no.esq, aValor) || avaliar(*no.dir, aValor);
    case No::E:
        return avaliar(*no.esq, aValor) && avaliar(*no.dir, aValor);
    case No::Nao:
        return !avaliar(*no.esq, aValor);
    case No::Nulo:
        return valorDe(*no.esq, aValor).isNull() != no.negado;
    case No::Como: {
        const QVariant v = valorDe(*no.esq, aValor);
        // A null never matches, with or without NOT.
        if (v.isNull())
            return false;
        return no.padrao.match(v.toString()).hasMatch() != no.negado;
    }
    case No::Comparacao: {
        const QVariant a = valorDe(*no.esq, aValor);
        const QVariant b = valorDe(*no.dir, aValor);
        // A comparison with a null value is neither true nor false: the record does not pass.
        if (a.isNull() || b.isNull())
            return false;
        // Example: a null field fails both X = 1 and X <> 1, while NOT (X = 1) lets it through.
        const int c = CompararValores(a, b);
        if (no.op == u"="_s)
            return c == 0;
        if (no.op == u"<>"_s)
            return c != 0;
        if (no.op == u"<"_s)
            return c < 0;
        if (no.op == u">"_s)
            return c > 0;
        if (no.op == u"<="_s)
            return c <= 0;
        return c >= 0;
    }
    case No::Campo:
    case No::Literal:
        // A field or literal standing alone counts as its QVariant boolean value.
        return valorDe(no, aValor).toBool();
    }
    return false;
}

} // namespace

// Parsing happens once, here. A syntax error or an unknown field throws EQuillon from the
// constructor, so a constructed filter always has a tree.
TExpressaoFiltro::TExpressaoFiltro(const QString &aTexto, const std::function<int(const QString &)> &aCampo)
    : m_raiz(Analisador(aTexto, aCampo).analisar())
{ }

TExpressaoFiltro::~TExpressaoFiltro() = default;

// Called once per record. aValor must return the value for each field index that aCampo produced
// during parsing.
bool TExpressaoFiltro::Avaliar(const std::function<QVariant(int)> &aValor) const
{
    return avaliar(*m_raiz, aValor);
}

} // namespace quillon::dataset
