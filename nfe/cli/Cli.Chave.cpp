/*
 * quillon-nfe chave turns its argument into an access key. The argument may be typed text, a file
 * holding only the key, or an NF-e whose infNFe Id is taken. The key is then checked for shape, UF
 * code, month, model and check digit. Every problem is collected before the parts are printed, so
 * one run shows all of them.
 */
#include "Cli.Comandos.h"

#include "NFe.Chave.h"
#include "NFe.Modelo.h"
#include "NFe.Schemas.h"
#include "NFe.Xml.h"

#include <QFile>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

// quillon-nfe chave: checks an access key given as text or read from an NF-e file and shows its parts.
namespace {

// An unknown code yields an empty string, which doExecutaChave reports as a problem.
QString ToSiglaUF(int codigo)
{
    static const QHash<int, QString> ufs = {
        { 11, u"RO"_s },
        { 12, u"AC"_s },
        { 13, u"AM"_s },
        { 14, u"RR"_s },
        { 15, u"PA"_s },
        { 16, u"AP"_s },
        { 17, u"TO"_s },
        { 21, u"MA"_s },
        { 22, u"PI"_s },
        { 23, u"CE"_s },
        { 24, u"RN"_s },
        { 25, u"PB"_s },
        { 26, u"PE"_s },
        { 27, u"AL"_s },
        { 28, u"SE"_s },
        { 29, u"BA"_s },
        { 31, u"MG"_s },
        { 32, u"ES"_s },
        { 33, u"RJ"_s },
        { 35, u"SP"_s },
        { 41, u"PR"_s },
        { 42, u"SC"_s },
        { 43, u"RS"_s },
        { 50, u"MS"_s },
        { 51, u"MT"_s },
        { 52, u"GO"_s },
        { 53, u"DF"_s },
    };
    return ufs.value(codigo);
}

// d is the 14-character document field. Example: "00012345678901" prints "CNPJ 00.012.345/6789-01
// ou CPF 123.456.789-01". An all-zero document shows only the CNPJ form.
QString ToDocumentoFormatado(const QString &d)
{
    // A CPF issuer is left-padded with three zeros in the key.
    if (d.startsWith(u"000"_s) && d.mid(3) != u"00000000000"_s) {
        const QString cpf = d.mid(3);
        return u"CNPJ %1.%2.%3/%4-%5 ou CPF %6.%7.%8-%9"_s.arg(d.mid(0, 2), d.mid(2, 3), d.mid(5, 3), d.mid(8, 4),
            d.mid(12, 2), cpf.mid(0, 3), cpf.mid(3, 3), cpf.mid(6, 3), cpf.mid(9, 2));
    }
    return u"CNPJ %1.%2.%3/%4-%5"_s.arg(d.mid(0, 2), d.mid(2, 3), d.mid(5, 3), d.mid(8, 4), d.mid(12, 2));
}

// The characters of an access key: digits, and in the issuer's document (positions 7 to 20) also the
// upper-case letters of an alphanumeric CNPJ.
bool IsFormaChave(const QString &s)
{
    // Letters pass only at zero-based indexes 6 to 19, and only in upper case, so callers
    // upper-case typed text first.
    if (s.size() != 44)
        return false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (!((c >= u'0' && c <= u'9') || (i >= 6 && i < 20 && c >= u'A' && c <= u'Z')))
            return false;
    }
    return true;
}

// The key the argument stands for: the argument itself (spaces, dots and an "NFe" prefix allowed),
// or the Id of infNFe of a file. On failure, erro gets one line.
QString ToChave(const QString &argumento, QString &erro)
{
    // Spaces and dots are stripped. The "NFe" prefix is removed only with that exact
    // capitalisation.
    QString texto = argumento.trimmed();
    texto.remove(u' ');
    texto.remove(u'.');
    if (texto.startsWith(u"NFe"_s))
        texto = texto.mid(3);
    const bool soDigitos
        = !texto.isEmpty() && std::all_of(texto.begin(), texto.end(), [](QChar c) { return c.isDigit(); });
    // Text that looks like a key but also names an existing file is read as a file. Digit-only
    // text of the wrong length is returned with erro set, e.g. 43 digits gives "informados 43".
    if ((soDigitos || IsFormaChave(texto.toUpper())) && !QFileInfo::exists(argumento)) {
        texto = texto.toUpper();
        if (texto.size() != 44)
            erro = u"a chave de acesso deve ter 44 dígitos (informados %1)"_s.arg(texto.size());
        return texto;
    }
    QFile f(argumento);
    if (!QFileInfo(argumento).isFile() || !f.open(QIODevice::ReadOnly)) {
        erro = u"\"%1\" não é uma chave de acesso nem um arquivo legível"_s.arg(argumento);
        return QString();
    }
    // The size is checked before anything is read.
    if (f.size() > TSchemasNFe::TAMANHO_MAXIMO) {
        erro = u"arquivo grande demais: %1"_s.arg(argumento);
        return QString();
    }
    const QByteArray conteudo = f.readAll();
    const QString simples = QString::fromUtf8(conteudo).trimmed();
    // A file whose whole trimmed text is already a key is used as-is, before any XML parsing.
    if (IsFormaChave(simples))
        return simples;
    TNFe nfe;
    if (!TNFeXML::Ler(conteudo, nfe)) {
        erro = u"o arquivo \"%1\" não é uma NF-e legível"_s.arg(argumento);
        return QString();
    }
    // The Id is returned without a shape check; doExecutaChave applies IsFormaChave to it next.
    QString chave = nfe.infNFe.ID.trimmed();
    if (chave.startsWith(u"NFe"_s))
        chave = chave.mid(3);
    if (chave.isEmpty())
        erro = u"o arquivo \"%1\" não tem chave de acesso (atributo Id de infNFe)"_s.arg(argumento);
    return chave;
}

int doExecutaChave(const QStringList &args, QTextStream &out, QTextStream &err)
{
    if (args.size() != 1) {
        err << "Uso: quillon-nfe chave ARQUIVO|CHAVE\n";
        return 2;
    }
    QString erro;
    const QString chave = ToChave(args.first(), erro);
    if (!erro.isEmpty()) {
        err << "quillon-nfe chave: " << erro << "\n";
        return 1;
    }
    if (!IsFormaChave(chave)) {
        err << "quillon-nfe chave: \"" << chave << "\" não é uma chave de acesso de 44 dígitos\n";
        return 1;
    }
    // Checks only add to problemas, so a key with several faults lists them all.
    const TPartesChave p = TChaveNFe::Partes(chave);
    QStringList problemas;
    const QString uf = ToSiglaUF(p.cUF.toInt());
    if (uf.isEmpty())
        problemas << u"código de UF desconhecido: %1"_s.arg(p.cUF);
    // AAMM is year then month, e.g. "2403" gives month 3, printed as "03/2024".
    const int mes = p.AAMM.mid(2).toInt();
    if (mes < 1 || mes > 12)
        problemas << u"mês de emissão inválido: %1"_s.arg(p.AAMM.mid(2));
    if (p.mod != u"55"_s && p.mod != u"65"_s)
        problemas << u"modelo diferente de 55 e 65: %1"_s.arg(p.mod);
    // The check digit is recomputed over the first 43 characters and compared with the 44th.
    const int dv = TChaveNFe::DigitoVerificador(chave.left(43));
    if (dv != p.cDV.toInt())
        problemas << u"dígito verificador %1 não confere (o correto é %2)"_s.arg(p.cDV).arg(dv);

    out << "Chave de acesso: " << chave << "\n";
    out << "UF: " << p.cUF << (uf.isEmpty() ? QString() : u" ("_s + uf + u')') << "\n";
    out << "Ano e mês de emissão: " << p.AAMM.mid(2) << "/20" << p.AAMM.left(2) << "\n";
    out << "Emitente: " << ToDocumentoFormatado(p.CNPJCPF) << "\n";
    out << "Modelo: " << p.mod << "\n";
    out << "Série: " << p.serie.toInt() << "\n";
    out << "Número: " << p.nNF.toLongLong() << "\n";
    out << "Tipo de emissão: " << p.tpEmis << "\n";
    out << "Código numérico: " << p.cNF << "\n";
    out << "Dígito verificador: " << p.cDV << "\n";
    // Exit code 0 only when no problem was found. A key with problems still has its parts printed
    // but exits with 1.
    if (problemas.isEmpty()) {
        out << "Chave válida.\n";
        return 0;
    }
    for (const QString &problema : problemas)
        out << "Problema: " << problema << "\n";
    out << "Chave inválida.\n";
    return 1;
}

const TCliRegistro registro({ u"chave"_s, u"chave ARQUIVO|CHAVE"_s,
    u"confere uma chave de acesso (44 dígitos e dígito verificador) e mostra suas partes"_s, doExecutaChave });

} // namespace
