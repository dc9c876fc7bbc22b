#pragma once

#include <QObject>

// The general data module: runs the built-in schema migrations when it is created and remembers
// whether the update server offers a newer version. One instance, reachable as dm.
class Tdm : public QObject
{
    Q_OBJECT

public:
    // aMigrar false skips the migrations (there is no database to migrate yet).
    explicit Tdm(bool aMigrar = true, QObject *parent = nullptr);
    ~Tdm() override;

    bool FIsPossuiAtualizacao = false;
};

extern Tdm *dm;
