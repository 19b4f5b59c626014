#pragma once
// Step 6 of the send wizard: the rendered messages as they will leave, with
// the rows left out and the warnings gathered while rendering.
#include <QStringList>
#include <QWidget>

#include <vector>

class QLabel;

namespace tessivo {
struct FilaValidacion;
struct PreparadoEnvio;
}

namespace tessivo::ui {

class PasoPreview : public QWidget {
    Q_OBJECT
public:
    explicit PasoPreview(QWidget* parent = nullptr);
    ~PasoPreview() override;

    void construir(const std::vector<PreparadoEnvio>& preparados, const std::vector<FilaValidacion>& omitidas,
                   const QStringList& avisos);

    bool completo() const;
    std::vector<PreparadoEnvio> preparados() const;

Q_SIGNALS:
    void cambio();

private:
    std::vector<PreparadoEnvio> m_preparados;
    QLabel* m_resumen;
};

} // namespace tessivo::ui
