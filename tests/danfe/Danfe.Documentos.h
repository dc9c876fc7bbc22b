#pragma once

// Test documents: NF-e (plain or with protocol), events and disablements written as the official
// schemas lay them out, with the figures a test needs to look for in the printed form.

#include <QByteArray>
#include <QString>

struct TNotaTeste
{
    int itens = 1;
    int crt = 3; // 1: Simples Nacional
    int ambiente = 1;
    bool protocolo = true;
    bool duplicatas = true;
    int parcelas = 3;
    bool pagamento = true;
    qint64 numero = 1234;
    int tpNF = 1;
    QString infCpl = QStringLiteral("Pedido 4711|Entregar no horario comercial");
    QString descricaoLonga; // added to every item's description
    bool issqn = false; // ISSQNtot with the figures below and the issuer's municipal registration
};

class TDocumentosTeste
{
public:
    static QString ChaveComDigito(const QString &a43);
    static QString Chave(const TNotaTeste &aNota);
    static QByteArray NFe(const TNotaTeste &aNota);
    static QString ProtocoloNFe() { return QStringLiteral("135260000123456"); }
    static QString NomeEmitente() { return QStringLiteral("COMERCIO DE PECAS QUILLON LTDA"); }
    static QString NomeDestinatario() { return QStringLiteral("OFICINA MECANICA BOA VIAGEM ME"); }
    static QString CnpjEmitente() { return QStringLiteral("11222333000181"); }
    static QString InscricaoMunicipal() { return QStringLiteral("4455667"); }
    // vServ, vBC and vISS of ISSQNtot as the form prints them.
    static QString ValorServicos() { return QStringLiteral("1.250,00"); }
    static QString BaseIssqn() { return QStringLiteral("1.200,00"); }
    static QString ValorIssqn() { return QStringLiteral("60,00"); }
    // Items are priced 10,00 + item number; the invoice total is their sum.
    static double ValorItem(int aItem) { return 10.0 + aItem; }
    static double TotalNota(int aItens);

    // tpEvento 110111 or 110110; aRegistrado adds the authority's answer.
    static QByteArray Evento(const QString &aChave, const QString &aTipo, bool aRegistrado = true, int aAmbiente = 1);
    static QString TextoCorrecao()
    {
        return QStringLiteral("Onde se le placa ABC1234 leia-se placa XYZ9876 do veiculo transportador.");
    }
    static QString JustificativaCancelamento()
    {
        return QStringLiteral("Pedido cancelado pelo cliente antes da entrega");
    }
    static QByteArray Inutilizacao(bool aRegistrado = true);
    static QString ProtocoloEvento() { return QStringLiteral("135260000999888"); }
    static QString ProtocoloInutilizacao() { return QStringLiteral("135260000777666"); }
};
