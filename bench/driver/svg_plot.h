// Line charts as plain SVG, drawn by the driver itself: panels stacked one above the other, each
// with its own value axis and a shared time axis.
#pragma once

#include <QString>
#include <vector>

struct PlotSeries {
  QString name;
  QString colour;            // any SVG colour
  std::vector<double> x, y;  // the same length; x in the panels' shared unit
};

struct PlotPanel {
  QString title;
  QString unit;  // of the values
  std::vector<PlotSeries> series;
};

QString svg_plot(const QString &title, const QString &x_unit, const std::vector<PlotPanel> &panels);
