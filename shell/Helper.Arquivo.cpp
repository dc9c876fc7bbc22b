/*
 * Writes a byte array to a path through QSaveFile, so the target is replaced only after a full
 * write and commit, and reports each failure as an EQuillon.
 */
#include "Helper.Arquivo.h"

#include "Quillon.Erro.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

using namespace Qt::Literals::StringLiterals;

void THelperArquivo::doGravaAtomico(const QString &aCaminho, const QByteArray &aConteudo, const QString &aDescricao)
{
    const QString descricao = aDescricao.isEmpty() ? u"o arquivo"_s : aDescricao;
    const QString nativo = QDir::toNativeSeparators(aCaminho);
    const QString pasta = QFileInfo(aCaminho).absolutePath();
    if (!QDir().mkpath(pasta))
        throw EQuillon(u"Não foi possível gravar %1 %2: a pasta %3 não pode ser criada."_s.arg(
            descricao, nativo, QDir::toNativeSeparators(pasta)));
    QSaveFile arquivo(aCaminho);
    // A short write counts as failure; when commit is not reached, QSaveFile drops its temporary
    // file and the old file stays as it was.
    if (!arquivo.open(QIODevice::WriteOnly) || arquivo.write(aConteudo) != aConteudo.size() || !arquivo.commit())
        throw EQuillon(u"Não foi possível gravar %1 %2: %3"_s.arg(descricao, nativo, arquivo.errorString()));
}
