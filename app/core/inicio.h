#pragma once
// What start-up does with the data folder before any window exists: open or
// migrate the database and install the factory content the first time.
namespace tessivo {

struct ResultadoInicio {
    int plantillas_sembradas = 0;  // factory templates created now
    bool firma_instalada = false;  // factory signature installed now
    bool aviso_instalado = false;  // factory confidentiality notice installed now
};

// Throws when the database cannot be opened, migrated or seeded.
// Logs the seeding lines under "main".
ResultadoInicio preparar_datos();

}  // namespace tessivo
