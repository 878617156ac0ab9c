#include "svg_plot.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double width = 900, panel_height = 260, left = 70, right = 20, top = 40, gap = 60, bottom = 40;

QString escaped(QString text) {
  return text.replace(u'&', QLatin1String("&amp;"))
      .replace(u'<', QLatin1String("&lt;"))
      .replace(u'>', QLatin1String("&gt;"));
}

// A round step that divides the range into about five parts.
double tick_step(double range) {
  if (range <= 0) return 1;
  const double rough = range / 5;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (const double factor : {1.0, 2.0, 5.0, 10.0})
    if (rough <= factor * power) return factor * power;
  return 10 * power;
}

QString number(double value) {
  return QString::number(value, 'g', 6);
}

}  // namespace

QString svg_plot(const QString &title, const QString &x_unit, const std::vector<PlotPanel> &panels) {
  double x_max = 0;
  for (const PlotPanel &panel : panels)
    for (const PlotSeries &series : panel.series)
      for (const double x : series.x) x_max = std::max(x_max, x);
  if (x_max <= 0) x_max = 1;
  const double plot_width = width - left - right;
  const double height = top + double(panels.size()) * (panel_height + gap) - gap + bottom;

  QString svg = QStringLiteral(
                    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" viewBox=\"0 0 %1 %2\" "
                    "font-family=\"sans-serif\" font-size=\"12\">\n"
                    "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
                    "<text x=\"%3\" y=\"22\" font-size=\"15\" font-weight=\"bold\">%4</text>\n")
                    .arg(width)
                    .arg(height)
                    .arg(left)
                    .arg(escaped(title));
  double y0 = top;
  for (const PlotPanel &panel : panels) {
    double y_max = 0;
    for (const PlotSeries &series : panel.series)
      for (const double y : series.y) y_max = std::max(y_max, y);
    const double y_step = tick_step(y_max);
    y_max = std::max(y_step, std::ceil(y_max / y_step) * y_step);
    const auto px = [&](double x) { return left + x / x_max * plot_width; };
    const auto py = [&](double y) { return y0 + panel_height - y / y_max * panel_height; };

    svg += QStringLiteral("<text x=\"%1\" y=\"%2\" font-weight=\"bold\">%3 (%4)</text>\n")
               .arg(left)
               .arg(y0 - 6)
               .arg(escaped(panel.title), escaped(panel.unit));
    for (double y = 0; y <= y_max + y_step / 2; y += y_step)
      svg += QStringLiteral(
                 "<line x1=\"%1\" x2=\"%2\" y1=\"%3\" y2=\"%3\" stroke=\"#ddd\"/>"
                 "<text x=\"%4\" y=\"%5\" text-anchor=\"end\">%6</text>\n")
                 .arg(left)
                 .arg(left + plot_width)
                 .arg(py(y), 0, 'f', 1)
                 .arg(left - 6)
                 .arg(py(y) + 4, 0, 'f', 1)
                 .arg(number(y));
    const double x_step = tick_step(x_max);
    for (double x = 0; x <= x_max + x_step / 100; x += x_step)
      svg += QStringLiteral(
                 "<line x1=\"%1\" x2=\"%1\" y1=\"%2\" y2=\"%3\" stroke=\"#eee\"/>"
                 "<text x=\"%1\" y=\"%4\" text-anchor=\"middle\">%5</text>\n")
                 .arg(px(x), 0, 'f', 1)
                 .arg(y0)
                 .arg(y0 + panel_height)
                 .arg(y0 + panel_height + 15)
                 .arg(number(x));
    svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"none\" stroke=\"#888\"/>\n")
               .arg(left)
               .arg(y0)
               .arg(plot_width)
               .arg(panel_height);
    double legend_x = left + plot_width;
    for (auto series = panel.series.rbegin(); series != panel.series.rend(); ++series) {
      QString points;
      for (size_t i = 0; i < std::min(series->x.size(), series->y.size()); ++i)
        points += QStringLiteral("%1,%2 ").arg(px(series->x[i]), 0, 'f', 1).arg(py(series->y[i]), 0, 'f', 1);
      svg += QStringLiteral("<polyline fill=\"none\" stroke=\"%1\" stroke-width=\"1.5\" points=\"%2\"/>\n")
                 .arg(series->colour, points.trimmed());
      legend_x -= 8.0 * double(series->name.size()) + 30;
      svg += QStringLiteral(
                 "<line x1=\"%1\" x2=\"%2\" y1=\"%3\" y2=\"%3\" stroke=\"%4\" stroke-width=\"3\"/>"
                 "<text x=\"%5\" y=\"%6\">%7</text>\n")
                 .arg(legend_x)
                 .arg(legend_x + 16)
                 .arg(y0 - 10)
                 .arg(series->colour)
                 .arg(legend_x + 20)
                 .arg(y0 - 6)
                 .arg(escaped(series->name));
    }
    y0 += panel_height + gap;
  }
  svg += QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"middle\">%3</text>\n</svg>\n")
             .arg(left + plot_width / 2)
             .arg(height - 8)
             .arg(escaped(x_unit));
  return svg;
}
