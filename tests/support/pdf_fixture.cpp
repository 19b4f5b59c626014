#include "tests/support/pdf_fixture.h"

#include <stdexcept>

namespace tessivo::pruebas {

struct EscritorPdf::Impl {};
EscritorPdf::EscritorPdf() : m(std::make_unique<Impl>()) {}
EscritorPdf::~EscritorPdf() = default;
EscritorPdf& EscritorPdf::pagina() { return *this; }
EscritorPdf& EscritorPdf::texto(double, double, const QString&, double) { return *this; }
EscritorPdf& EscritorPdf::pegado(double, double, const QStringList&, double) { return *this; }
EscritorPdf& EscritorPdf::lineas(double, double, const QStringList&, double, double) { return *this; }
EscritorPdf& EscritorPdf::rectangulo(double, double, double, double) { return *this; }
double EscritorPdf::ancho(const QString&, double) const { return 0; }
void EscritorPdf::guardar(const QString&) { throw std::runtime_error("sin implementar"); }
void escribir_pdf_lineas(const QString&, const QList<QStringList>&) {}
void escribir_pdf_sin_texto(const QString&, int) {}
void escribir_csf(const QString&, const QString&, const QDate&, const OpcionesCsf&) {}
void escribir_opinion_sat(const QString&, const QString&, const QDate&, const OpcionesOpinionSat&) {}
void escribir_opinion_imss(const QString&, const QString&, const QDate&, const OpcionesOpinionImss&) {}
void escribir_infonavit(const QString&, const QString&, const QDate&, const OpcionesInfonavit&) {}
void escribir_documento(const QString&, TipoDoc, const QString&, const QDate&, int) {}

} // namespace tessivo::pruebas
