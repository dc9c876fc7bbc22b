#pragma once

// The grid of every browse screen: a read-only table view over a TClientDataSet that follows the
// table's current record, with button columns (a glyph drawn in every row, a click reported with
// row and column), display formats, row and cell styles, alternate shading, and a text drawn when
// the table is empty.

#include "ClientDataSetModel.h"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QTableView>

#include <functional>
#include <optional>

struct TDBGridColumn
{
    // Name of a button column ("Editar", "Excluir"); the field name for a data column.
    QString Name;
    // Empty for a button column.
    QString FieldName;
    QString Caption;
    QString DisplayFormat;
    int Width = -1;
    bool Button = false;
    QIcon Glyph;
    // Shown beside (or without) the glyph.
    QString ButtonText;
};

// Colours and font of a row or a cell; unset members keep the grid's own.
struct TCellStyle
{
    QColor Background;
    QColor TextColor;
    std::optional<QFont> Font;
};

class TDBGrid : public QTableView
{
    Q_OBJECT

public:
    explicit TDBGrid(QWidget *parent = nullptr);

    void setDataSet(TClientDataSet *aDataSet);
    TClientDataSet *DataSet() const { return m_modelo->DataSet(); }
    TClientDataSetModel *Model() const { return m_modelo; }

    // Without columns the grid shows every visible field.
    TDBGridColumn &AddColumn(const QString &aCampo, const QString &aTitulo = QString(),
        const QString &aFormato = QString(), int aLargura = -1);
    TDBGridColumn &AddButtonColumn(
        const QString &aNome, const QString &aTitulo, const QIcon &aGlyph, int aLargura = 60);
    void ClearColumns();
    int ColumnCount() const { return int(m_colunas.size()); }
    const TDBGridColumn &Column(int aIndice) const { return m_colunas.at(aIndice); }
    int ColumnIndex(const QString &aNome) const;

    // Drawn in the middle of an empty grid.
    const QString &EmptyText() const { return m_textoVazio; }
    void setEmptyText(const QString &a);

    void setAlternateShading(bool a) { setAlternatingRowColors(a); }

    // Style of a row (aLinha 0-based, as the model counts), then of a cell over it. The table's
    // values for the row come from DataSet()->RecordValue(aLinha, ...).
    std::function<void(int aLinha, TCellStyle &aEstilo)> OnRowStyle;
    std::function<void(int aLinha, int aColuna, TCellStyle &aEstilo)> OnCellStyle;
    // Whether the button of a button column is live in a row; a dead one is drawn greyed out. Unset: all
    // buttons are live.
    std::function<bool(int aLinha, int aColuna)> OnButtonEnabled;

Q_SIGNALS:
    // A button column was clicked; the table is already on that row.
    void buttonClicked(int aLinha, int aColuna);
    // The same, by the column's name.
    void buttonColumnClicked(const QString &aNome, int aLinha);

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    friend class TDBGridDelegate;
    void aplicarColunas();
    void aoMudarLinhaDaTabela(int aLinha);
    void aoMudarLinhaDaGrade(const QModelIndex &aAtual);
    void clicarBotao(int aLinha, int aColuna);

    TClientDataSetModel *m_modelo;
    QList<TDBGridColumn> m_colunas;
    QList<TModelColumn> m_colunasAplicadas;
    QString m_textoVazio;
    bool m_sincronizando = false;
};
