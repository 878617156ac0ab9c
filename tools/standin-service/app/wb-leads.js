// The leads route, a chunk of its own that the entry loads when the route is first shown: the
// day's figures, filters and the table of leads.
import { h, useEffect, useMemo, useState } from './wb-vendor.js';

const STATUS = {
  new: ['新线索', 'wb-tag-new'],
  contacted: ['已联系', 'wb-tag-contacted'],
  interested: ['有意向', 'wb-tag-interested'],
  won: ['已成交', 'wb-tag-won'],
  lost: ['已流失', 'wb-tag-lost'],
};

function Figures({ leads }) {
  const counts = useMemo(() => {
    const by = { all: leads.length };
    for (const lead of leads) by[lead.status] = (by[lead.status] || 0) + 1;
    return by;
  }, [leads]);
  const score = useMemo(
    () => Math.round(leads.reduce((sum, lead) => sum + lead.score, 0) / Math.max(1, leads.length)),
    [leads],
  );
  return h(
    'section',
    { className: 'wb-figures' },
    h('div', { className: 'wb-figure' }, h('b', null, counts.all), h('span', null, '全部线索')),
    Object.entries(STATUS).map(([id, [label]]) =>
      h('div', { key: id, className: 'wb-figure' }, h('b', null, counts[id] || 0), h('span', null, label)),
    ),
    h('div', { className: 'wb-figure' }, h('b', null, score), h('span', null, '平均意向分')),
  );
}

function Filters({ text, onText, status, onStatus }) {
  return h(
    'div',
    { className: 'wb-filters' },
    h('input', {
      className: 'wb-search',
      type: 'search',
      placeholder: '搜索昵称、城市或备注',
      value: text,
      onInput: (event) => onText(event.target.value),
    }),
    ['all', ...Object.keys(STATUS)].map((id) =>
      h(
        'button',
        {
          key: id,
          type: 'button',
          className: id === status ? 'wb-chip wb-chip-on' : 'wb-chip',
          onClick: () => onStatus(id),
        },
        id === 'all' ? '全部' : STATUS[id][0],
      ),
    ),
  );
}

function Row({ lead }) {
  const [label, tag] = STATUS[lead.status];
  return h(
    'tr',
    null,
    h('td', null, h('div', { className: 'wb-name' }, lead.name), h('div', { className: 'wb-sub' }, '@' + lead.account)),
    h('td', null, lead.city),
    h('td', null, lead.source),
    h('td', null, h('span', { className: 'wb-tag ' + tag }, label)),
    h(
      'td',
      { className: 'wb-num' },
      h('div', { className: 'wb-bar' }, h('i', { style: { width: lead.score + '%' } })),
      lead.score,
    ),
    h('td', null, lead.last_contact),
    h('td', { className: 'wb-note' }, lead.note),
  );
}

export default function LeadsRoute({ leads, onShown }) {
  const [text, setText] = useState('');
  const [status, setStatus] = useState('all');
  const [order, setOrder] = useState('score');
  const shown = useMemo(() => {
    const needle = text.trim();
    const picked = leads.filter(
      (lead) =>
        (status === 'all' || lead.status === status) &&
        (!needle || lead.name.includes(needle) || lead.city.includes(needle) || lead.note.includes(needle)),
    );
    return picked.sort((a, b) => (order === 'score' ? b.score - a.score : b.last_contact.localeCompare(a.last_contact)));
  }, [leads, text, status, order]);
  useEffect(() => onShown && onShown(shown.length), [shown.length]);

  const heading = (key, label) =>
    h('th', { className: order === key ? 'wb-sorted' : '', onClick: () => setOrder(key) }, label);
  return h(
    'div',
    { className: 'wb-leads' },
    h('h1', null, '线索池'),
    h(Figures, { leads }),
    h(Filters, { text, onText: setText, status, onStatus: setStatus }),
    h(
      'table',
      { className: 'wb-table' },
      h(
        'thead',
        null,
        h(
          'tr',
          null,
          h('th', null, '账号'),
          h('th', null, '城市'),
          h('th', null, '来源'),
          h('th', null, '状态'),
          heading('score', '意向分'),
          heading('last_contact', '最近联系'),
          h('th', null, '备注'),
        ),
      ),
      h(
        'tbody',
        null,
        shown.map((lead) => h(Row, { key: lead.id, lead })),
      ),
    ),
  );
}
