#pragma once

#include <QString>

class TClientDataSet;

// What every register service shares: literal quoting for search terms, the key marks of the
// search result, and the one save path (INSERT or UPDATE through the record helpers).
//
// Literals follow the escaping rules of the shared connection's product.
class TServiceCadastro
{
public:
    // Longest search term sent to the database; nothing stored is longer, so a longer term could
    // only make the statement fail.
    static constexpr int TAMANHO_MAXIMO_TERMO = 1000;

    // aTexto as an SQL string literal.
    static QString QuotedStr(const QString &aTexto);
    // What follows "COLUNA LIKE " to find the rows containing the term as typed ('%' and '_' are
    // plain characters); aPrimeiros > 0 keeps only the first characters of the term.
    static QString TermoLike(const QString &aTermo, int aPrimeiros = 0);
    // ORDER BY expression for a long text column, sorted by its content in every product.
    static QString OrdemTexto(const QString &aCampo);
    // The term as typed, cut at TAMANHO_MAXIMO_TERMO.
    static QString TermoLimpo(const QString &aTermo);

    // Marks a column as key-only: it forms the WHERE of an UPDATE and is never written.
    static void doMarcaChave(TClientDataSet &aCDS, const QString &aCampo);
    // Marks a column as an ordinary stored column again.
    static void doMarcaGravavel(TClientDataSet &aCDS, const QString &aCampo);

    enum TRegraChave
    {
        rcProximoInteiro, // key = largest key of the table + 1
        rcNatural // the typed key is the key
    };
    // Saves the current row of aCDS (in insert or edit state) with INSERT or UPDATE on the shared
    // connection. A new row gets its key by aRegra first. Only a statement that succeeded posts the
    // row (it then counts as read from the database); when anything fails the row stays in its
    // insert or edit state with the user's values and the key marks it had, ready for another try.
    static void doGravar(const QString &aTabela, const QString &aCampoChave, TRegraChave aRegra, TClientDataSet &aCDS);
    // One DELETE of the row whose key column equals aChave (parameter :aParametro).
    static void doExcluir(
        const QString &aTabela, const QString &aCampoChave, const QString &aParametro, const QVariant &aChave);
    // Appends a row to aDestino holding the current row of aOrigem, column by column where the names
    // match (a duplicate of a record); the new row is left in insert state, or cancelled on error.
    static void doAcrescentaCopia(const TClientDataSet &aOrigem, TClientDataSet &aDestino);
    // Opens "SELECT * FROM aTabela [WHERE aCondicao] ORDER BY aOrdem" into aCDS and marks aCampoChave.
    static void doConsultar(const QString &aTabela, const QString &aCondicao, const QString &aOrdem,
        const QString &aCampoChave, TClientDataSet &aCDS);
};
