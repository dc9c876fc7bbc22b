/*
 * Shows a TClientDataSet's records in a read-only table view through a TClientDataSetModel it
 * owns, keeping the selected row and the table's current row in step in both directions. Columns
 * described with AddColumn and AddButtonColumn become model columns in aplicarColunas. The
 * delegate draws button columns as push buttons and turns a left press and release on the same
 * cell into clicarBotao, which moves to that row and emits the grid's signals. The m_sincronizando
 * flag stops each direction of row sync from setting off the other. With no rows, paintEvent
 * writes the empty text over the viewport.
 */
#include "DBGrid.h"

#include "Quillon.Erro.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

using namespace Qt::Literals::StringLiterals;

// Paints button columns and applies row and cell styles.
class TDBGridDelegate : public QStyledItemDelegate
{
public:
    explicit TDBGridDelegate(TDBGrid *aGrade)
        : QStyledItemDelegate(aGrade)
        , m_grade(aGrade)
    { }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const int coluna = index.column();
        // A column past m_colunas, as when none were added and the model shows the table's own
        // fields, is never a button.
        const bool botao = coluna < int(m_grade->m_colunas.size()) && m_grade->m_colunas.at(coluna).Button;
        // The row style is filled first and the cell style then works on the same object, so a
        // cell callback can override what the row set.
        TCellStyle estilo;
        if (m_grade->OnRowStyle)
            m_grade->OnRowStyle(index.row(), estilo);
        if (m_grade->OnCellStyle)
            m_grade->OnCellStyle(index.row(), coluna, estilo);
        if (estilo.Background.isValid())
            opt.backgroundBrush = estilo.Background;
        if (estilo.TextColor.isValid()) {
            opt.palette.setColor(QPalette::Text, estilo.TextColor);
            // HighlightedText is set too, so the colour also holds on the selected row.
            opt.palette.setColor(QPalette::HighlightedText, estilo.TextColor);
        }
        if (estilo.Font)
            opt.font = *estilo.Font;
        if (!botao) {
            const QWidget *w = opt.widget;
            QStyle *s = w ? w->style() : QApplication::style();
            s->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
            return;
        }
        // The button is drawn in every row, selected or not.
        opt.text.clear();
        const QWidget *w = opt.widget;
        QStyle *s = w ? w->style() : QApplication::style();
        // Only the cell's panel, with its background and selection, is drawn under the button; the
        // cleared text keeps any cell value from showing.
        s->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, w);
        const TDBGridColumn &c = m_grade->m_colunas.at(coluna);
        QStyleOptionButton b;
        // The button sits 2 pixels inside the cell on each side.
        b.rect = option.rect.adjusted(2, 2, -2, -2);
        b.icon = c.Glyph;
        b.iconSize = QSize(16, 16);
        b.text = c.ButtonText;
        b.palette = option.palette;
        // Without OnButtonEnabled every button is enabled; a disabled one uses the Disabled colour
        // group and never shows pressed.
        const bool ativo = !m_grade->OnButtonEnabled || m_grade->OnButtonEnabled(index.row(), coluna);
        b.state = QStyle::State_Raised;
        if (ativo)
            b.state |= QStyle::State_Enabled;
        else
            b.palette.setCurrentColorGroup(QPalette::Disabled);
        // Sunken only while this exact cell holds the press recorded in editorEvent.
        if (ativo && m_pressionado == index)
            b.state |= QStyle::State_Sunken;
        s->drawControl(QStyle::CE_PushButton, &b, painter, w);
    }

    bool editorEvent(
        QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option, const QModelIndex &index) override
    {
        const int coluna = index.column();
        if (coluna >= int(m_grade->m_colunas.size()) || !m_grade->m_colunas.at(coluna).Button)
            return QStyledItemDelegate::editorEvent(event, model, option, index);
        if (event->type() == QEvent::MouseButtonPress) {
            auto *m = static_cast<QMouseEvent *>(event);
            // A press only records the cell and repaints it; returning false lets the view handle
            // the press as usual, so the row is still selected.
            if (m->button() == Qt::LeftButton && option.rect.contains(m->position().toPoint())) {
                m_pressionado = index;
                m_grade->viewport()->update(option.rect);
            }
            return false;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            auto *m = static_cast<QMouseEvent *>(event);
            // The click counts only when released inside the same cell that took the press;
            // releasing elsewhere cancels it, and every release clears the pressed state.
            const bool clicou = m_pressionado == index && option.rect.contains(m->position().toPoint());
            m_pressionado = QPersistentModelIndex();
            m_grade->viewport()->update(option.rect);
            if (clicou && m->button() == Qt::LeftButton) {
                m_grade->clicarBotao(index.row(), coluna);
                return true;
            }
        }
        return false;
    }

private:
    TDBGrid *m_grade;
    // The button cell under a held left press, or invalid when none.
    QPersistentModelIndex m_pressionado;
};

TDBGrid::TDBGrid(QWidget *parent)
    : QTableView(parent)
    , m_modelo(new TClientDataSetModel(nullptr, this))
    , m_textoVazio(u"Não existem registros"_s)
{
    setModel(m_modelo);
    setItemDelegate(new TDBGridDelegate(this));
    // No cell ever opens an editor; with whole rows selected one at a time, the selection stands
    // for the table's current row.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAlternatingRowColors(true);
    verticalHeader()->setVisible(false);
    verticalHeader()->setDefaultSectionSize(26);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(true);
    setWordWrap(false);
    connect(m_modelo, &TClientDataSetModel::currentRowChanged, this, &TDBGrid::aoMudarLinhaDaTabela);
    // After a model reset the widths are applied again and the selection goes back to the table's
    // current row.
    connect(m_modelo, &QAbstractItemModel::modelReset, this, [this] {
        aplicarColunas();
        if (DataSet())
            aoMudarLinhaDaTabela(DataSet()->CurrentRow());
    });
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this](const QModelIndex &atual, const QModelIndex &) { aoMudarLinhaDaGrade(atual); });
}

void TDBGrid::setDataSet(TClientDataSet *aDataSet)
{
    m_modelo->setDataSet(aDataSet);
    aplicarColunas();
    if (aDataSet)
        aoMudarLinhaDaTabela(aDataSet->CurrentRow());
}

// Name and FieldName both take aCampo, so ColumnIndex finds a data column by its field name. A
// Width changed through the returned reference takes effect at the next aplicarColunas call.
TDBGridColumn &TDBGrid::AddColumn(const QString &aCampo, const QString &aTitulo, const QString &aFormato, int aLargura)
{
    TDBGridColumn c;
    c.Name = aCampo;
    c.FieldName = aCampo;
    c.Caption = aTitulo;
    c.DisplayFormat = aFormato;
    c.Width = aLargura;
    m_colunas.push_back(c);
    aplicarColunas();
    return m_colunas.last();
}

// A button column has no FieldName, so the model gets an empty field name for it.
TDBGridColumn &TDBGrid::AddButtonColumn(const QString &aNome, const QString &aTitulo, const QIcon &aGlyph, int aLargura)
{
    TDBGridColumn c;
    c.Name = aNome;
    c.Caption = aTitulo;
    c.Glyph = aGlyph;
    c.Width = aLargura;
    c.Button = true;
    m_colunas.push_back(c);
    aplicarColunas();
    return m_colunas.last();
}

void TDBGrid::ClearColumns()
{
    m_colunas.clear();
    aplicarColunas();
}

// Matches Name ignoring case; -1 when no column has it.
int TDBGrid::ColumnIndex(const QString &aNome) const
{
    for (int i = 0; i < int(m_colunas.size()); ++i) {
        if (m_colunas.at(i).Name.compare(aNome, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void TDBGrid::setEmptyText(const QString &a)
{
    m_textoVazio = a;
    viewport()->update();
}

void TDBGrid::aplicarColunas()
{
    QList<TModelColumn> colunas;
    for (const auto &c : std::as_const(m_colunas))
        colunas.push_back({ c.Button ? QString() : c.FieldName, c.Caption, c.DisplayFormat });
    // Only when they changed: setting columns resets the model, which calls back here.
    bool iguais = colunas.size() == m_colunasAplicadas.size();
    for (int i = 0; iguais && i < int(colunas.size()); ++i) {
        const TModelColumn &a = colunas.at(i);
        const TModelColumn &b = m_colunasAplicadas.at(i);
        iguais = a.FieldName == b.FieldName && a.Caption == b.Caption && a.DisplayFormat == b.DisplayFormat;
    }
    if (!iguais) {
        m_colunasAplicadas = colunas;
        m_modelo->setColumns(colunas);
    }
    // Only columns with Width > 0 get a width; button columns also cannot be resized by the user.
    for (int i = 0; i < int(m_colunas.size()); ++i) {
        const TDBGridColumn &c = m_colunas.at(i);
        if (c.Width > 0)
            setColumnWidth(i, c.Width);
        if (c.Button)
            horizontalHeader()->setSectionResizeMode(i, QHeaderView::Fixed);
    }
    // Without added columns the model shows the table's fields, sized from DisplayWidth: 10
    // characters at an average width of 7 pixels gives 82.
    if (m_colunas.isEmpty() && DataSet() && DataSet()->Active()) {
        for (int i = 0; i < m_modelo->columnCount(); ++i) {
            const TField *f = m_modelo->FieldAt(i);
            if (f && f->DisplayWidth() > 0)
                setColumnWidth(i, f->DisplayWidth() * fontMetrics().averageCharWidth() + 12);
        }
    }
}

void TDBGrid::aoMudarLinhaDaTabela(int aLinha)
{
    // Stops re-entry while a sync is running, such as setCurrentIndex below reaching
    // aoMudarLinhaDaGrade through the selection model.
    if (m_sincronizando)
        return;
    m_sincronizando = true;
    // A row outside the model, such as -1 on an empty or closed table, clears both the selection
    // and the current index.
    if (aLinha < 0 || aLinha >= m_modelo->rowCount()) {
        selectionModel()->clearSelection();
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    } else {
        // Keeps the current column, clamped to the model's columns: column 4 with 3 model columns
        // gives column 2, and no current index gives column 0.
        const int coluna = std::max(0, currentIndex().column());
        const QModelIndex i = m_modelo->index(aLinha, std::min(coluna, std::max(0, m_modelo->columnCount() - 1)));
        selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(i);
    }
    m_sincronizando = false;
}

void TDBGrid::aoMudarLinhaDaGrade(const QModelIndex &aAtual)
{
    TClientDataSet *cds = DataSet();
    if (m_sincronizando || !cds || !cds->Active() || !aAtual.isValid())
        return;
    // Nothing to do when the table is already on that row, as right after aoMudarLinhaDaTabela
    // selected it.
    if (cds->CurrentRow() == aAtual.row())
        return;
    m_sincronizando = true;
    try {
        // Leaving a row posts its edit, as the table does when it scrolls.
        if (cds->State() == dsInsert && aAtual.row() >= cds->RowCount() - 1) {
            // While inserting, choosing the last model row or beyond leaves the table where it is.
            m_sincronizando = false;
            return;
        }
        // While inserting, a target after the current row is lowered by one: model row 5 with the
        // insert on row 2 becomes destino 4, so record 5.
        int destino = aAtual.row();
        if (cds->State() == dsInsert && destino > cds->CurrentRow())
            --destino;
        // setRecNo is 1-based, so model row 3 goes to record 4.
        cds->setRecNo(destino + 1);
    } catch (const EQuillon &) {
        // The edit could not be posted: stay on its row.
        m_sincronizando = false;
        // The selection goes back to the row the table stayed on.
        aoMudarLinhaDaTabela(cds->CurrentRow());
        return;
    }
    m_sincronizando = false;
    // The flag is cleared first so this resync is not skipped; it puts the selection on the row
    // the table actually reached.
    aoMudarLinhaDaTabela(cds->CurrentRow());
}

void TDBGrid::clicarBotao(int aLinha, int aColuna)
{
    if (TClientDataSet *cds = DataSet()) {
        // The record moves only while browsing, so a click during an edit or insert leaves the
        // record where it is; both signals fire either way with the clicked row.
        if (cds->Active() && cds->CurrentRow() != aLinha && cds->State() == dsBrowse)
            cds->setRecNo(aLinha + 1);
    }
    Q_EMIT buttonClicked(aLinha, aColuna);
    Q_EMIT buttonColumnClicked(m_colunas.at(aColuna).Name, aLinha);
}

void TDBGrid::paintEvent(QPaintEvent *e)
{
    QTableView::paintEvent(e);
    // Drawn after the table itself, and only when the model has no rows and the text is not empty.
    if (m_modelo->rowCount() > 0 || m_textoVazio.isEmpty())
        return;
    QPainter p(viewport());
    QFont f = font();
    f.setPointSizeF(f.pointSizeF() * 1.1);
    p.setFont(f);
    p.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    QRect r = viewport()->rect();
    // Centred in the top 80 pixels of the viewport, at 1.1 times the font size, in the disabled
    // text colour.
    r.setHeight(std::min(r.height(), 80));
    p.drawText(r, Qt::AlignCenter, m_textoVazio);
}
