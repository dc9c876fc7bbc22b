#pragma once

// A table model over a TClientDataSet for grids: one row per record in view (plus a record being
// inserted), one column per visible field or per configured column, texts formatted by the
// field's (or the column's) display format.

#include "ClientDataSet.h"

#include <QAbstractTableModel>
#include <QList>
#include <QPointer>

struct TModelColumn
{
    // Empty for a column not bound to a field (a button column of a grid).
    QString FieldName;
    // Header text; the field's DisplayLabel when empty.
    QString Caption;
    // Overrides the field's DisplayFormat when not empty.
    QString DisplayFormat;
};

class TClientDataSetModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // Raw field value (QVariant, null for a null field).
    static constexpr int ValueRole = Qt::UserRole + 1;

    explicit TClientDataSetModel(TClientDataSet *aDataSet = nullptr, QObject *parent = nullptr);

    TClientDataSet *DataSet() const { return m_dataSet; }
    void setDataSet(TClientDataSet *aDataSet);
    // Columns to show; an empty list shows every visible field in field order.
    void setColumns(const QList<TModelColumn> &aColunas);
    const QList<TModelColumn> &Columns() const { return m_colunasEfetivas; }
    // Field shown in a column; null for an unbound column.
    TField *FieldAt(int aColuna) const;
    int ColumnOfField(const QString &aCampo) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

Q_SIGNALS:
    // The table's current record moved to this row (-1 when none).
    void currentRowChanged(int aLinha);

private:
    void reiniciar();
    void recalcularColunas();
    void aoMudarRegistro(TField *aCampo);

    QPointer<TClientDataSet> m_dataSet;
    QList<TModelColumn> m_colunas;
    QList<TModelColumn> m_colunasEfetivas;
    std::vector<int> m_campoDaColuna;
    QList<QMetaObject::Connection> m_conexoes;
};
