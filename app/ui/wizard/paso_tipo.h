#pragma once
// Step 2 of the send wizard: a mass or a single-client batch, and the month
// the batch is about.
#include "app/domain.h"

#include <QDate>
#include <QString>
#include <QWidget>

class QComboBox;
class QRadioButton;

namespace tessivo::ui {

class PasoTipo : public QWidget {
    Q_OBJECT
public:
    // `hoy` fixes the month and year the selectors start on (today's by default).
    explicit PasoTipo(QWidget* parent = nullptr, QDate hoy = QDate::currentDate());

    bool completo() const { return true; }
    TipoEnvio tipo() const;
    // Day 1 of the chosen month.
    QDate periodo_fecha() const;
    // "julio 2026".
    QString periodo_texto() const;
    // Chooses the period written as periodo_texto writes it ("noviembre
    // 2026"); false, leaving it as it was, when the text is not one.
    bool fijar_periodo_texto(const QString& texto);
    // Chooses the month of `fecha` (its year is added to the selector when missing).
    void fijar_periodo(const QDate& fecha);
    void fijar_tipo(TipoEnvio tipo);

    QRadioButton* masivo() const { return m_masivo; }
    QRadioButton* individual() const { return m_individual; }
    QComboBox* mes() const { return m_mes; }
    QComboBox* anio() const { return m_anio; }

Q_SIGNALS:
    void cambio();

private:
    QRadioButton* m_masivo;
    QRadioButton* m_individual;
    QComboBox* m_mes;
    QComboBox* m_anio;
};

}  // namespace tessivo::ui
