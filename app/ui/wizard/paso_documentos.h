#pragma once
// Step 4 of the send wizard: the documents the batch carries and how they are
// matched to the recipients (or the batch goes without attachments).
#include <QDate>
#include <QWidget>

#include <optional>
#include <vector>

namespace tessivo {
enum class TipoDoc;
struct Destinatario;
struct ResultadoEmparejamiento;
struct Reparto;
}

namespace tessivo::ui {

class PasoDocumentos : public QWidget {
    Q_OBJECT
public:
    explicit PasoDocumentos(QWidget* parent = nullptr);
    ~PasoDocumentos() override;

    // Called on entering the step with what steps 1 to 3 decided.
    void preparar(const std::vector<TipoDoc>& requeridos, const std::vector<Destinatario>& destinatarios,
                  const QDate& periodo, bool adjuntos_libres);

    bool completo() const;
    bool sin_adjuntos() const;
    std::optional<ResultadoEmparejamiento> resultado() const;
    std::vector<TipoDoc> tipos_requeridos() const;
    std::optional<Reparto> reparto() const;

Q_SIGNALS:
    void cambio();

private:
    std::vector<TipoDoc> m_requeridos;
};

} // namespace tessivo::ui
