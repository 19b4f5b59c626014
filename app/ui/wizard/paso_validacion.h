#pragma once
// Step 5 of the send wizard: one row per recipient with its documents and
// their traffic light; the rows that can go and the ones left out.
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;

namespace tessivo {
enum class TipoDoc;
struct Destinatario;
struct ResultadoEmparejamiento;
struct Reparto;
struct FilaValidacion;
}

namespace tessivo::ui {

class PasoValidacion : public QWidget {
    Q_OBJECT
public:
    explicit PasoValidacion(QWidget* parent = nullptr);
    ~PasoValidacion() override;

    // Called on entering the step; rebuilds the rows from scratch.
    void construir(const std::vector<Destinatario>& destinatarios,
                   const std::optional<ResultadoEmparejamiento>& emparejamiento,
                   const std::vector<TipoDoc>& tipos_requeridos, const std::optional<Reparto>& reparto);

    bool completo() const;
    std::vector<FilaValidacion> enviables() const;
    std::vector<FilaValidacion> omitidas() const;

Q_SIGNALS:
    void cambio();

private:
    std::vector<FilaValidacion> m_filas;
    QLabel* m_resumen;
};

} // namespace tessivo::ui
