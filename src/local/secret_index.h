// Where a fixed set of texts stands in a line: for each place, the longest of them that starts
// there, in one pass over the line however many texts the set holds.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <vector>

namespace tessivo::local {

class SecretIndex {
 public:
  explicit SecretIndex(const QStringList &texts);

  // Raises `longest[i]` to the size of the longest text that starts at `line[i]` (`longest` holds
  // one entry for each character of the line). Several indexes may mark the same array.
  void mark_longest(QStringView line, std::vector<qint32> &longest) const;

 private:
  qint32 child(qint32 node, char16_t c) const;

  // An Aho–Corasick automaton over the texts written backwards, run over the line from its end:
  // a text that starts at a place is then one that ends where the automaton stands, and the
  // longest of those is known at each node, so no match is ever listed one by one.
  std::vector<qint32> first_edge_;   // the edges of node n: [first_edge_[n], first_edge_[n + 1])
  std::vector<char16_t> edge_char_;  // sorted within each node
  std::vector<qint32> edge_node_;
  std::vector<qint32> fallback_;  // the node of the longest proper suffix that is one
  std::vector<qint32> longest_;   // the longest text that is a suffix of the node's (0: none)
};

}  // namespace tessivo::local
