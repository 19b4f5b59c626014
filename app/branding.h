#pragma once
// Brand palette and typefaces, as plain hex texts so that the interface, the
// e-mail HTML and the reports can share them without pulling in QtGui.
#include "app/domain.h"

namespace tessivo::branding {

inline constexpr const char* CORAL = "#E34259";
inline constexpr const char* VINO = "#79244F";
inline constexpr const char* AMBAR = "#FBBA00";
inline constexpr const char* TURQUESA = "#00ADB0";
inline constexpr const char* BLANCO = "#FFFFFF";
inline constexpr const char* FONDO = "#F5F6F8";
inline constexpr const char* SUPERFICIE = "#FFFFFF";
inline constexpr const char* BORDE = "#DDE1E6";
inline constexpr const char* TEXTO = "#1F2328";
// Secondary text of the interface: 4.5:1 or more on every light surface.
inline constexpr const char* TEXTO_SUAVE = "#5F6670";
// The mail footer and the PDF receipt keep their lighter grey.
inline constexpr const char* TEXTO_SUAVE_CORREO = "#6B7280";
inline constexpr const char* AZUL_QUORVEX = "#004E99";
inline constexpr const char* VERDE = "#1E9E5A";
inline constexpr const char* AMBAR_SEMAFORO = AMBAR;
inline constexpr const char* ROJO = CORAL;
inline constexpr const char* GRIS = "#9AA0A6";
inline constexpr const char* FUENTE_PRIMARIA = "Montserrat";
inline constexpr const char* FUENTE_FALLBACK = "Segoe UI";
inline constexpr const char* FAMILIA_CORREO = "'Montserrat', 'Segoe UI', Arial, Helvetica, sans-serif";

inline const char* COLOR_SEMAFORO(Semaforo s) {
    switch (s) {
    case Semaforo::VERDE: return VERDE;
    case Semaforo::AMBAR: return AMBAR_SEMAFORO;
    case Semaforo::ROJO: return ROJO;
    case Semaforo::GRIS: break;
    }
    return GRIS;
}

inline const char* TEXTO_SEMAFORO(Semaforo s) {
    switch (s) {
    case Semaforo::VERDE: return "Vigente";
    case Semaforo::AMBAR: return "Por vencer";
    case Semaforo::ROJO: return "Fuera de vigencia";
    case Semaforo::GRIS: break;
    }
    return "Sin documento";
}

}  // namespace tessivo::branding
