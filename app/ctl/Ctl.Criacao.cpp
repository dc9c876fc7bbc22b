/*
 * Turns a JSON file into column values on the current row of a dataset for the create commands. A
 * caller takes the path with doArquivo and parses it with doLerJson before opening the
 * installation. It then appends its row and calls doAplicar, which finds each key's field by a
 * case-insensitive name match and has doAtribui convert the value by the field's type. Usage
 * faults raise EUsoCtl; unreadable files, wrong keys and values that do not fit raise EQuillon.
 */
#include "Ctl.Criacao.h"

#include "ClientDataSet.h"
#include "Ctl.Comandos.h"
#include "Quillon.Erro.h"

#include <QFile>
#include <QJsonDocument>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {
// Returns the first field whose name matches the key, ignoring case, or nullptr when none does.
TField *doCampo(TClientDataSet &aCDS, const QString &aChave)
{
    for (int i = 0; i < aCDS.FieldCount(); ++i) {
        TField &campo = aCDS.Fields(i);
        if (campo.FieldName().compare(aChave, Qt::CaseInsensitive) == 0)
            return &campo;
    }
    return nullptr;
}

[[noreturn]] void doValorInvalido(const QString &aChave, const QString &aEsperado)
{
    throw EQuillon(u"valor inválido na chave \"%1\": espera-se %2."_s.arg(aChave, aEsperado));
}

void doAtribui(TField &aCampo, const QString &aChave, const QJsonValue &aValor)
{
    const TFieldType tipo = aCampo.DataType();
    // null clears the column whatever its type, before any type check, so even a file column can
    // be emptied.
    if (aValor.isNull()) {
        aCampo.Clear();
        return;
    }
    if (aValor.isObject() || aValor.isArray())
        doValorInvalido(aChave, u"um texto, número, booleano ou null"_s);

    // Integer columns take a number, a numeric string or a boolean as 1 or 0, and refuse
    // fractions: 2.5 truncates to 2, which differs, so it fails, while "7" gives 7.
    if (IsIntegerType(tipo)) {
        double numero = 0;
        bool ok = aValor.isDouble();
        if (ok)
            numero = aValor.toDouble();
        else if (aValor.isString())
            numero = aValor.toString().trimmed().toDouble(&ok);
        else if (aValor.isBool())
            numero = aValor.toBool() ? 1 : 0, ok = true;
        if (!ok || std::trunc(numero) != numero)
            doValorInvalido(aChave, u"um número inteiro"_s);
        aCampo.setAsLargeInt(qint64(numero));
    } else if (IsFloatType(tipo)) {
        double numero = 0;
        bool ok = aValor.isDouble();
        if (ok)
            numero = aValor.toDouble();
        else if (aValor.isString())
            numero = aValor.toString().trimmed().toDouble(&ok);
        if (!ok)
            doValorInvalido(aChave, u"um número"_s);
        aCampo.setAsFloat(numero);
    } else if (tipo == ftBoolean) {
        if (!aValor.isBool())
            doValorInvalido(aChave, u"true ou false"_s);
        aCampo.setAsBoolean(aValor.toBool());
    } else if (IsDateTimeType(tipo)) {
        const QString texto = aValor.toString().trimmed();
        if (!aValor.isString())
            doValorInvalido(aChave, u"uma data no formato AAAA-MM-DD"_s);
        if (tipo == ftDate) {
            const QDate data = QDate::fromString(texto, Qt::ISODate);
            if (!data.isValid())
                doValorInvalido(aChave, u"uma data no formato AAAA-MM-DD"_s);
            aCampo.setAsDate(data);
        } else if (tipo == ftTime) {
            const QTime hora = QTime::fromString(texto, Qt::ISODate);
            if (!hora.isValid())
                doValorInvalido(aChave, u"uma hora no formato HH:MM:SS"_s);
            aCampo.setAsTime(hora);
        } else {
            // A date alone is accepted too, as the start of that day in local time.
            QDateTime momento = QDateTime::fromString(texto, Qt::ISODate);
            if (!momento.isValid())
                momento = QDate::fromString(texto, Qt::ISODate).startOfDay();
            if (!momento.isValid())
                doValorInvalido(aChave, u"uma data e hora no formato AAAA-MM-DDTHH:MM:SS"_s);
            aCampo.setAsDateTime(momento);
        }
    } else if (tipo == ftBlob) {
        doValorInvalido(aChave, u"nada: a coluna guarda um arquivo"_s);
    } else if (aValor.isBool()) {
        // The registers keep their yes/no columns as S or N.
        aCampo.setAsString(aValor.toBool() ? u"S"_s : u"N"_s);
    } else if (aValor.isDouble()) {
        // Text columns given a number get its shortest form: 10 becomes "10" and 1.5 becomes
        // "1.5".
        aCampo.setAsString(QString::number(aValor.toDouble(), 'g', QLocale::FloatingPointShortest));
    } else {
        aCampo.setAsString(aValor.toString());
    }
}
} // namespace

QString TCtlCriacao::doArquivo(const TCtlContexto &aContexto)
{
    // The --json option only marks the mode; the path is the single argument left after the
    // command name.
    if (!aContexto.Opcoes.Json || aContexto.Argumentos.isEmpty())
        throw EUsoCtl(u"informe o arquivo com --json ARQUIVO"_s);
    if (aContexto.Argumentos.size() > 1)
        throw EUsoCtl(u"argumento inesperado: %1"_s.arg(aContexto.Argumentos.at(1)));
    return aContexto.Argumentos.first();
}

QJsonObject TCtlCriacao::doLerJson(const QString &aArquivo)
{
    QFile arquivo(aArquivo);
    if (!arquivo.open(QIODevice::ReadOnly))
        throw EQuillon(u"não foi possível ler o arquivo %1: %2."_s.arg(aArquivo, arquivo.errorString()));
    QJsonParseError erro {};
    const QJsonDocument documento = QJsonDocument::fromJson(arquivo.readAll(), &erro);
    // The offset tells where in the file the parse stopped.
    if (erro.error != QJsonParseError::NoError)
        throw EQuillon(u"o arquivo %1 não é um JSON válido (posição %2: %3)."_s.arg(
            aArquivo, QString::number(erro.offset), erro.errorString()));
    if (!documento.isObject())
        throw EQuillon(
            u"o arquivo %1 deve conter um objeto JSON com os nomes das colunas como chaves."_s.arg(aArquivo));
    return documento.object();
}

void TCtlCriacao::doAplicar(const QJsonObject &aValores, TClientDataSet &aCDS, const QStringList &aGeradas)
{
    // Keys are applied in the QJsonObject's own order; the first bad key stops the loop and leaves
    // the keys before it already set on the row.
    for (auto it = aValores.begin(); it != aValores.end(); ++it) {
        const QString chave = it.key();
        // The generated-column check comes before the column lookup, so such a key gets this
        // message even though it is a real column.
        if (aGeradas.contains(chave, Qt::CaseInsensitive))
            throw EQuillon(u"a coluna %1 é preenchida pelo programa ao gravar e não pode ser informada."_s.arg(chave));
        TField *campo = doCampo(aCDS, chave);
        if (!campo)
            throw EQuillon(u"chave desconhecida: \"%1\" não é uma coluna da tabela."_s.arg(chave));
        doAtribui(*campo, chave, it.value());
    }
}
