'use strict';
// Reading a question: what it is for (the source), which words it says and
// which it says are unwanted (a negation reaches to the end of its clause),
// and how much ("a bit of", "very").

// A negation covers the words after it up to the end of its clause.
const NEGATION = /\b(?:no|not|without|never|avoid|skip|minus|less|don'?t\s+(?:want|need|use|add)|do\s+not\s+(?:want|need|use|add)|doesn'?t\s+need|nothing)\b/;
const CLAUSE_END = /[.;!?]|,|\bbut\b|\band\b(?!\s+(?:no|not|without)\b)|\bwith\b|\bplus\b/;

const LESS = /\b(?:a\s+(?:bit|touch|little|hint)\s+(?:of\s+)?(?:more\s+)?|slight(?:ly)?|subtle|gentle|just\s+a\s+little|light(?:ly)?)\s*$/;
const MORE = /\b(?:very|really|super|lots\s+of|tons\s+of|a\s+lot\s+of|much|extra|extremely|heavily|way\s+more)\s*$/;

// Sources: what the chain is for. The first that the question names wins.
const SOURCES = [
    { id: 'podcast', label: 'voice', words: /\b(podcast|speech|spoken|dialog(?:ue)?|narration|voice-?over|audiobook)\b/ },
    { id: 'mix', label: 'mix bus', words: /\b(master(?:ing)?|mix\s*bus|(?:my|the|whole|full|stereo)\s+mix|mixdown|whole\s+(?:song|track)|for\s+the\s+full\s+mix)\b/ },
    { id: 'vocal', label: 'vocal', words: /\b(vocals?|voice|vox|sing(?:er|ing)?|rap(?:per|s)?|choir|backing\s+vocals?|lead\s+vocals?)\b/ },
    { id: 'drums', label: 'drum', words: /\b(drums?|drum\s+bus|kick|snare|hats?|hi-?hats?|percussion|beats?|toms?|overheads?)\b/ },
    { id: 'bass', label: 'bass', words: /\b(bass(?:line)?|808s?|sub\s*bass)\b/ },
    { id: 'guitar', label: 'guitar', words: /\b(guitars?|gtr)\b/ },
    { id: 'keys', label: 'keys', words: /\b(piano|keys|rhodes|organ|synths?|pads?|strings)\b/ },
];

// The question split into clauses; each word knows whether it is negated and its amount.
function readQuestion(question) {
    const q = String(question || '').toLowerCase().replace(/[’‘]/g, "'").replace(/\s+/g, ' ').trim();
    return { text: q, source: SOURCES.find((s) => s.words.test(q)) || null };
}

// Where `pattern` occurs in the question: { said, negated, amount } for its first
// occurrence that is not negated (or, when every one is negated, the first).
function find(read, pattern) {
    const re = new RegExp(pattern.source, pattern.flags.includes('g') ? pattern.flags : `${pattern.flags}g`);
    let first = null;
    let m;
    while ((m = re.exec(read.text))) {
        if (m[0] === '') { re.lastIndex++; continue; }
        const before = read.text.slice(0, m.index);
        const hit = { said: true, negated: isNegated(before), amount: amountBefore(before) };
        if (!hit.negated) return hit;
        first ||= hit;
    }
    return first || { said: false, negated: false, amount: 1 };
}

function isNegated(before) {
    // Only the clause the word is in counts.
    let start = 0;
    const boundary = new RegExp(CLAUSE_END.source, 'g');
    let b;
    while ((b = boundary.exec(before))) start = b.index + b[0].length;
    return NEGATION.test(before.slice(start));
}

function amountBefore(before) {
    const near = before.slice(-28);
    if (LESS.test(near)) return 0.5;
    if (MORE.test(near)) return 1.5;
    return 1;
}

module.exports = { readQuestion, find, SOURCES };
