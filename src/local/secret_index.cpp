#include "local/secret_index.h"

#include <algorithm>
#include <string>

namespace tessivo::local {

SecretIndex::SecretIndex(const QStringList &texts) {
  longest_.push_back(0);
  {
    std::vector<std::u16string> backwards;
    backwards.reserve(std::size_t(texts.size()));
    for (const QString &text : texts) {
      if (text.isEmpty()) continue;
      std::u16string units = text.toStdU16String();
      std::reverse(units.begin(), units.end());
      backwards.push_back(std::move(units));
    }
    // Sorted, each text shares with the one before it the part of the trie they have in common,
    // so the trie is laid down without looking a single node up, and every node's edges come in
    // the order of their characters.
    std::sort(backwards.begin(), backwards.end());
    backwards.erase(std::unique(backwards.begin(), backwards.end()), backwards.end());

    struct Edge {
      qint32 parent;
      qint32 node;
      char16_t c;
    };
    std::vector<Edge> edges;
    std::vector<qint32> path{0};  // path[d]: the node of the current text's first d characters
    const std::u16string *previous = nullptr;
    for (const std::u16string &text : backwards) {
      std::size_t shared = 0;
      if (previous)
        while (shared < previous->size() && shared < text.size() && (*previous)[shared] == text[shared]) ++shared;
      path.resize(shared + 1);
      for (std::size_t d = shared; d < text.size(); ++d) {
        const auto node = qint32(longest_.size());
        edges.push_back({path[d], node, text[d]});
        path.push_back(node);
        longest_.push_back(0);
      }
      longest_[std::size_t(path[text.size()])] = qint32(text.size());
      previous = &text;
    }

    const std::size_t nodes = longest_.size();
    first_edge_.assign(nodes + 1, 0);
    for (const Edge &edge : edges) ++first_edge_[std::size_t(edge.parent) + 1];
    for (std::size_t node = 0; node < nodes; ++node) first_edge_[node + 1] += first_edge_[node];
    edge_char_.resize(edges.size());
    edge_node_.resize(edges.size());
    std::vector<qint32> next_free(first_edge_.begin(), first_edge_.end() - 1);
    for (const Edge &edge : edges) {
      const auto at = std::size_t(next_free[std::size_t(edge.parent)]++);
      edge_char_[at] = edge.c;
      edge_node_[at] = edge.node;
    }
  }

  // Breadth first, so that the node a fallback leads to, always shallower, is done before it.
  fallback_.assign(longest_.size(), 0);
  std::vector<qint32> queue{0};
  queue.reserve(longest_.size());
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const qint32 node = queue[head];
    for (qint32 edge = first_edge_[std::size_t(node)]; edge < first_edge_[std::size_t(node) + 1]; ++edge) {
      const qint32 next = edge_node_[std::size_t(edge)];
      qint32 back = 0;
      if (node != 0) {
        for (qint32 at = fallback_[std::size_t(node)];; at = fallback_[std::size_t(at)]) {
          if (const qint32 step = child(at, edge_char_[std::size_t(edge)]); step >= 0) {
            back = step;
            break;
          }
          if (at == 0) break;
        }
      }
      fallback_[std::size_t(next)] = back;
      if (longest_[std::size_t(next)] == 0) longest_[std::size_t(next)] = longest_[std::size_t(back)];
      queue.push_back(next);
    }
  }
}

qint32 SecretIndex::child(qint32 node, char16_t c) const {
  const auto begin = edge_char_.begin() + first_edge_[std::size_t(node)];
  const auto end = edge_char_.begin() + first_edge_[std::size_t(node) + 1];
  const auto at = std::lower_bound(begin, end, c);
  return at == end || *at != c ? -1 : edge_node_[std::size_t(at - edge_char_.begin())];
}

void SecretIndex::mark_longest(QStringView line, std::vector<qint32> &longest) const {
  // Each step goes one character deeper at most and each fallback at least one shallower, so
  // the fallbacks taken over the whole line are no more than its characters.
  qint32 node = 0;
  for (qsizetype i = line.size(); i-- > 0;) {
    const char16_t c = line[i].unicode();
    for (;;) {
      if (const qint32 step = child(node, c); step >= 0) {
        node = step;
        break;
      }
      if (node == 0) break;
      node = fallback_[std::size_t(node)];
    }
    qint32 &at = longest[std::size_t(i)];
    at = std::max(at, longest_[std::size_t(node)]);
  }
}

}  // namespace tessivo::local
