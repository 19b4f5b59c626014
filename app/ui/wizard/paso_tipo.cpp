/*
 * Builds the step's two cards, one with mass or single-client radio buttons and one with month and
 * year selectors started from `hoy`, and then reads or sets the choice. Each combo carries the
 * month number or the year as item data. periodo_fecha and the setters look items up by that data,
 * while periodo_texto and fijar_periodo_texto work on the visible month name. A toggle of the mass
 * button is the only change that emits cambio; the period selectors emit nothing.
 */
#include "app/ui/wizard/paso_tipo.h"

#include "app/texto/texto.h"
#include "app/ui/widgets.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tessivo::ui {

PasoTipo::PasoTipo(QWidget* parent, QDate hoy) : QWidget(parent) {
    // An invalid date would leave findData at -1 and both selectors without a current item, so
    // today stands in.
    if (!hoy.isValid()) hoy = QDate::currentDate();
    auto* columna = new QVBoxLayout(this);
    columna->setContentsMargins(0, 0, 0, 0);
    columna->setSpacing(12);
    columna->addWidget(etiqueta_suave(QStringLiteral(
        "El tipo de envío define si el siguiente paso permite seleccionar varios clientes o solo uno.")));

    auto* tarjeta_tipo = new Tarjeta(QStringLiteral("Tipo de envío"));
    m_masivo = tarjeta_tipo->agregar(new QRadioButton(QStringLiteral("Masivo — varios clientes en un solo lote")));
    m_masivo->setObjectName(QStringLiteral("tipoMasivo"));
    m_masivo->setChecked(true);
    m_individual = tarjeta_tipo->agregar(new QRadioButton(QStringLiteral("Individual — un solo cliente")));
    m_individual->setObjectName(QStringLiteral("tipoIndividual"));
    columna->addWidget(tarjeta_tipo);

    auto* tarjeta_periodo = new Tarjeta(QStringLiteral("Periodo"));
    tarjeta_periodo->agregar(etiqueta_suave(
        QStringLiteral("Alimenta las variables {{ mes }}, {{ anio }} y {{ periodo }} de la plantilla.")));
    auto* fila = new QHBoxLayout;
    fila->setSpacing(8);
    m_mes = new QComboBox;
    m_mes->setObjectName(QStringLiteral("mes"));
    // The month number becomes the item data, so later lookups go by number and not by the shown
    // name.
    for (const auto& [numero, nombre] : MESES_NOMBRE) m_mes->addItem(nombre, numero);
    m_mes->setCurrentIndex(m_mes->findData(hoy.month()));
    m_anio = new QComboBox;
    m_anio->setObjectName(QStringLiteral("anio"));
    // Five years centred on `hoy`: for 2026 the items are 2024 to 2028. A year outside that range
    // appears only when a setter adds it.
    for (int a = hoy.year() - 2; a <= hoy.year() + 2; ++a) m_anio->addItem(QString::number(a), a);
    m_anio->setCurrentIndex(m_anio->findData(hoy.year()));
    fila->addWidget(new QLabel(QStringLiteral("Mes:")));
    fila->addWidget(m_mes, 1);
    fila->addSpacing(12);
    fila->addWidget(new QLabel(QStringLiteral("Año:")));
    fila->addWidget(m_anio, 1);
    fila->addStretch(1);
    tarjeta_periodo->agregar_layout(fila);
    columna->addWidget(tarjeta_periodo);
    columna->addStretch(1);

    // toggled fires both when the mass button is checked and when it is unchecked, so a switch in
    // either direction reaches cambio.
    connect(m_masivo, &QRadioButton::toggled, this, &PasoTipo::cambio);
}

TipoEnvio PasoTipo::tipo() const { return m_masivo->isChecked() ? TipoEnvio::MASIVO : TipoEnvio::INDIVIDUAL; }

// The date is day 1 of the chosen month and year, both read from item data rather than from the
// text.
QDate PasoTipo::periodo_fecha() const { return QDate(m_anio->currentData().toInt(), m_mes->currentData().toInt(), 1); }

bool PasoTipo::fijar_periodo_texto(const QString& texto) {
    // simplified trims the text and collapses repeated spaces, so "  Julio   2026 " splits into
    // exactly two parts. A single word or three words are rejected.
    const QStringList partes = texto.simplified().split(QLatin1Char(' '));
    if (partes.size() != 2) return false;
    int mes = -1;
    // The month must match a whole item name, ignoring case, so "jul" matches nothing. When
    // several items match, the loop keeps the last one.
    for (int i = 0; i < m_mes->count(); ++i)
        if (m_mes->itemText(i).compare(partes[0], Qt::CaseInsensitive) == 0) mes = i;
    bool ok = false;
    const int anio = partes[1].toInt(&ok);
    // Both parts are checked before either combo changes, so a rejected text leaves the selection
    // untouched.
    if (mes < 0 || !ok) return false;
    // An unseen year such as 2031 is appended at the end of the list, not in order, and then
    // selected.
    if (m_anio->findData(anio) < 0) m_anio->addItem(QString::number(anio), anio);
    m_mes->setCurrentIndex(mes);
    m_anio->setCurrentIndex(m_anio->findData(anio));
    return true;
}

void PasoTipo::fijar_periodo(const QDate& fecha) {
    if (!fecha.isValid()) return;
    if (m_anio->findData(fecha.year()) < 0) m_anio->addItem(QString::number(fecha.year()), fecha.year());
    // The month is found by its number, so the shown names play no part here.
    m_mes->setCurrentIndex(m_mes->findData(fecha.month()));
    m_anio->setCurrentIndex(m_anio->findData(fecha.year()));
}

void PasoTipo::fijar_tipo(TipoEnvio tipo) {
    (tipo == TipoEnvio::INDIVIDUAL ? m_individual : m_masivo)->setChecked(true);
}

QString PasoTipo::periodo_texto() const {
    // The lower-cased month name plus the year taken from data, e.g. "julio 2026", the form
    // fijar_periodo_texto reads back.
    return m_mes->currentText().toLower() + QLatin1Char(' ') + QString::number(m_anio->currentData().toInt());
}

}  // namespace tessivo::ui
