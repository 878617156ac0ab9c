// The result table: medians, ratios and goals, as markdown.
#pragma once

#include <QString>
#include <vector>

#include "bench.h"

// client ÷ floor for costs, floor ÷ client for rates: above 1 is what the client adds.
double ratio(const Row &row);

// The machine the figures were taken on, one markdown list.
QString machine_description();

// The whole report: machine, table and per-round samples.
QString markdown_report(const std::vector<Row> &rows, const Settings &settings, bool quick);
