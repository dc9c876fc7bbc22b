/*
 * Adapts a TClientDataSet to Qt's table model so grids can show it. setDataSet connects the
 * table's signals: data and layout changes reset the whole model, a change to the current record
 * repaints one row or one cell, a state change resets only when the row count moved, and scrolling
 * is passed on as currentRowChanged. recalcularColunas keeps m_campoDaColuna parallel to
 * m_colunasEfetivas, mapping each column to a field index or -1 for an unbound column. Cells are
 * read through RecordDisplayText and RecordValue by row, so painting never moves the table's
 * cursor.
 */
#include "ClientDataSetModel.h"

TClientDataSetModel::TClientDataSetModel(TClientDataSet *aDataSet, QObject *parent)
    : QAbstractTableModel(parent)
{
    setDataSet(aDataSet);
}

void TClientDataSetModel::setDataSet(TClientDataSet *aDataSet)
{
    // Old connections go first so a previously bound table stops driving this model; the reset
    // below runs even when the new table is null.
    for (const auto &c : std::as_const(m_conexoes))
        disconnect(c);
    m_conexoes.clear();
    beginResetModel();
    m_dataSet = aDataSet;
    recalcularColunas();
    endResetModel();
    // With a null table the model stays empty and nothing is connected.
    if (!aDataSet)
        return;
    m_conexoes << connect(aDataSet, &TClientDataSet::dataSetChanged, this, &TClientDataSetModel::reiniciar);
    m_conexoes << connect(aDataSet, &TClientDataSet::layoutChanged, this, &TClientDataSetModel::reiniciar);
    m_conexoes << connect(aDataSet, &TClientDataSet::stateChanged, this, [this](TDataSetState) {
        // Leaving insert or edit without a data change (a post that kept the order) only
        // repaints the row.
        if (m_dataSet && rowCount() != m_dataSet->RowCount())
            reiniciar();
    });
    m_conexoes << connect(aDataSet, &TClientDataSet::recordChanged, this, &TClientDataSetModel::aoMudarRegistro);
    // m_dataSet is a QPointer, so it reads null once the table is destroyed, which this guard and
    // the others rely on.
    m_conexoes << connect(aDataSet, &TClientDataSet::dataSetScrolled, this, [this] {
        if (m_dataSet)
            Q_EMIT currentRowChanged(m_dataSet->CurrentRow());
    });
}

void TClientDataSetModel::setColumns(const QList<TModelColumn> &aColunas)
{
    beginResetModel();
    m_colunas = aColunas;
    recalcularColunas();
    endResetModel();
}

void TClientDataSetModel::recalcularColunas()
{
    m_colunasEfetivas.clear();
    m_campoDaColuna.clear();
    // Configured columns are kept as given even when their field is missing; such a column maps to
    // -1 and FieldAt returns null for it, so its cells and alignment stay empty.
    if (!m_colunas.isEmpty()) {
        m_colunasEfetivas = m_colunas;
        for (const auto &c : std::as_const(m_colunas)) {
            const TField *f = (m_dataSet && !c.FieldName.isEmpty()) ? m_dataSet->FindField(c.FieldName) : nullptr;
            m_campoDaColuna.push_back(f ? f->Index() : -1);
        }
        return;
    }
    if (!m_dataSet)
        return;
    // Without configured columns, each visible field becomes a column with an empty caption, so
    // headerData falls back to the field's DisplayLabel.
    for (int k = 0; k < m_dataSet->FieldCount(); ++k) {
        const TField &f = m_dataSet->Fields(k);
        if (!f.Visible())
            continue;
        m_colunasEfetivas.push_back({ f.FieldName(), QString(), QString() });
        m_campoDaColuna.push_back(k);
    }
}

// Columns are recomputed on every reset because layoutChanged can change which fields are visible.
void TClientDataSetModel::reiniciar()
{
    beginResetModel();
    recalcularColunas();
    endResetModel();
    if (m_dataSet)
        Q_EMIT currentRowChanged(m_dataSet->CurrentRow());
}

void TClientDataSetModel::aoMudarRegistro(TField *aCampo)
{
    if (!m_dataSet)
        return;
    // A differing count means a row appeared or vanished (an insert began or was cancelled); a
    // dataChanged on a row the view does not know yet would be invalid, so the model is reset
    // instead.
    if (rowCount() != m_dataSet->RowCount()) {
        reiniciar();
        return;
    }
    const int linha = m_dataSet->CurrentRow();
    if (linha < 0 || columnCount() == 0)
        return;
    int primeira = 0;
    int ultima = columnCount() - 1;
    // A null field means every value changed and the whole row is repainted; a field shown in no
    // column needs no repaint.
    if (aCampo) {
        const int c = ColumnOfField(aCampo->FieldName());
        if (c < 0)
            return;
        primeira = ultima = c;
    }
    Q_EMIT dataChanged(index(linha, primeira), index(linha, ultima));
}

TField *TClientDataSetModel::FieldAt(int aColuna) const
{
    if (!m_dataSet || aColuna < 0 || aColuna >= int(m_campoDaColuna.size()) || m_campoDaColuna[size_t(aColuna)] < 0)
        return nullptr;
    // Guards against a mapping left over from a table whose fields were recreated with fewer
    // fields.
    if (m_campoDaColuna[size_t(aColuna)] >= m_dataSet->FieldCount())
        return nullptr;
    return &m_dataSet->Fields(m_campoDaColuna[size_t(aColuna)]);
}

// Linear, case-insensitive match; when a field appears in two columns the first one wins.
int TClientDataSetModel::ColumnOfField(const QString &aCampo) const
{
    for (int c = 0; c < int(m_colunasEfetivas.size()); ++c) {
        if (m_colunasEfetivas.at(c).FieldName.compare(aCampo, Qt::CaseInsensitive) == 0)
            return c;
    }
    return -1;
}

int TClientDataSetModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_dataSet)
        return 0;
    return m_dataSet->RowCount();
}

int TClientDataSetModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return int(m_colunasEfetivas.size());
}

QVariant TClientDataSetModel::data(const QModelIndex &index, int role) const
{
    // Rows past RowCount are rejected because the table can shrink before the reset reaches the
    // view.
    if (!index.isValid() || !m_dataSet || index.row() >= rowCount())
        return QVariant();
    const TField *f = FieldAt(index.column());
    if (!f)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return m_dataSet->RecordDisplayText(
            index.row(), f->Index(), m_colunasEfetivas.at(index.column()).DisplayFormat);
    case Qt::EditRole:
    case ValueRole:
        return m_dataSet->RecordValue(index.row(), f->Index());
    case Qt::TextAlignmentRole:
        if (f->IsNumeric())
            return QVariant(int(Qt::AlignRight | Qt::AlignVCenter));
        return QVariant(int(Qt::AlignLeft | Qt::AlignVCenter));
    default:
        return QVariant();
    }
}

QVariant TClientDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical) {
        // Row headers number records from 1.
        if (role == Qt::DisplayRole)
            return section + 1;
        return QVariant();
    }
    if (section < 0 || section >= columnCount())
        return QVariant();
    if (role == Qt::DisplayRole) {
        const TModelColumn &c = m_colunasEfetivas.at(section);
        if (!c.Caption.isEmpty())
            return c.Caption;
        const TField *f = FieldAt(section);
        return f ? f->DisplayLabel() : c.FieldName;
    }
    if (role == Qt::TextAlignmentRole) {
        const TField *f = FieldAt(section);
        if (f && f->IsNumeric())
            return QVariant(int(Qt::AlignRight | Qt::AlignVCenter));
        return QVariant(int(Qt::AlignLeft | Qt::AlignVCenter));
    }
    return QVariant();
}

Qt::ItemFlags TClientDataSetModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Items are never editable through the model; values change only through the table.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
