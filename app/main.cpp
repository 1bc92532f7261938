/*
 * Starts the product through app::run with its default builder, build_app_config.
 */
#include "app/entry.h"

int main() { app::run(); }
