/*
 * Serves the ICP-Brasil PEM files embedded as Qt resources. It lists them, joins chosen files into
 * one PEM bundle, names the signature roots and the TLS set, and copies every file into a folder.
 * Each entry point that reads the resource folder first registers the resources through a one-time
 * initialiser.
 */
#include "Certificado.IcpBrasil.h"

#include "Quillon.Erro.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>

using namespace Qt::Literals::StringLiterals;

// The generated resource initialiser lives in the global namespace.
static void icpInitRecursos()
{
    Q_INIT_RESOURCE(Certificado_IcpBrasil);
}

void TIcpBrasil::doRegistrarRecursos()
{
    // A function-local static is initialised once, and C++11 makes that thread-safe, so later
    // calls never register the resources twice.
    static const bool registrado = [] {
        icpInitRecursos();
        return true;
    }();
    Q_UNUSED(registrado);
}

QStringList TIcpBrasil::Arquivos()
{
    doRegistrarRecursos();
    return QDir(PastaRecurso()).entryList({ u"*.pem"_s }, QDir::Files, QDir::Name);
}

QByteArray TIcpBrasil::doLerPem(const QStringList &aArquivos)
{
    doRegistrarRecursos();
    QByteArray pem;
    for (const QString &nome : aArquivos) {
        QFile f(QDir(PastaRecurso()).filePath(nome));
        if (!f.open(QIODevice::ReadOnly))
            throw EQuillon(u"Certificado ICP-Brasil não incluído neste programa: "_s + nome);
        QByteArray texto = f.readAll();
        // Ends each file with a newline so the next file's BEGIN line never lands on the previous
        // END line.
        if (!texto.endsWith('\n'))
            texto += '\n';
        pem += texto;
    }
    return pem;
}

QStringList TIcpBrasil::ArquivosRaizesAssinatura()
{
    return { u"icp-brasil-raiz-v5.pem"_s, u"icp-brasil-raiz-v10.pem"_s, u"icp-brasil-raiz-v12.pem"_s };
}

QStringList TIcpBrasil::ArquivosTls()
{
    // Root v10 comes first, then every file whose name starts with "ac-", in Arquivos() name
    // order.
    QStringList r { u"icp-brasil-raiz-v10.pem"_s };
    const QStringList todos = Arquivos();
    for (const QString &nome : todos) {
        if (nome.startsWith(u"ac-"_s))
            r << nome;
    }
    return r;
}

int TIcpBrasil::doCopiar(const QString &aPasta)
{
    doRegistrarRecursos();
    if (!QDir().mkpath(aPasta))
        throw EQuillon(u"Não foi possível criar a pasta %1 !"_s.arg(QDir::toNativeSeparators(aPasta)));
    int copiados = 0;
    const QStringList nomes = Arquivos();
    for (const QString &nome : nomes) {
        const QString destino = QDir(aPasta).filePath(nome);
        // QFile::copy fails when the destination exists, so an older copy is removed first.
        QFile::remove(destino);
        if (!QFile::copy(QDir(PastaRecurso()).filePath(nome), destino))
            throw EQuillon(u"Não foi possível copiar o certificado %1 para %2 !"_s.arg(nome, aPasta));
        // Copies out of the resources come read-only.
        QFile::setPermissions(destino,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        ++copiados;
    }
    return copiados;
}
