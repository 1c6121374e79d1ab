'use strict';
// Reading a request: where each thing the knowledge table knows is said,
// whether it is said as unwanted (a negation reaches to the end of its
// clause), how much ("a bit of", "very"), the few numbers a producer gives
// (a tempo, a decay, a loudness, the mains frequency of a hum), and which
// words were not used at all, so the answer can say so instead of quietly
// dropping them.

// A negation covers the words after it up to the end of its clause. "Not too"
// and "not so" make a thing smaller, not unwanted.
const NEGATION = /\b(?:no|not(?!\s+(?:too|so|overly|very)\b)|without|never|avoid|skip|minus|nothing|none|remove|get\s+rid\s+of|kill|strip(?:\s+out)?|take\s+out|don'?t\s+(?:want|need|use|add|like)|do\s+not\s+(?:want|need|use|add|like)|doesn'?t\s+need|rather\s+not|instead\s+of)\b/;
// Words that end a clause. "And" or "or" right before another effect keeps the
// negation going: "no reverb or delay", "without reverb and delay".
const LISTED = String.raw`(?:reverbs?|delays?|echo(?:es)?|compression|compressors?|eq|saturation|distortion|chorus|modulation|limit(?:er|ing)|gates?|de-?ess(?:er|ing)|effects?|processing)\b`;
const CLAUSE_END = new RegExp(String.raw`[.;!?,:()]|\b(?:but|with|plus|then|while|though|although|except|yet)\b|\b(?:and|or|nor)\b(?!\s+(?:no|not|without)\b)(?!\s+${LISTED})`);

// A negation right before a word ("not the vocal"), for words a clause's negation does not reach: "no compression on the bass".
const DIRECT = /\b(?:no|not|without)\s+(?:the\s+|a\s+|an\s+|my\s+|any\s+)?$/;

const LESS = /\b(?:a\s+(?:bit|touch|little|hint|tad)\s+(?:of\s+)?(?:more\s+)?|slight(?:ly)?|subtle|gentle|just\s+a\s+little|light(?:ly)?|less|not\s+(?:too|so|overly)(?:\s+much)?|a\s+little\s+less)\s*$/;
const MORE = /\b(?:very|really|super|lots\s+of|tons\s+of|loads\s+of|plenty\s+of|a\s+lot\s+of|much|extra|extremely|heavily|way\s+more|more|massively)\s*$/;

// Words that carry no request of their own: kept out of "did not use".
const FILLER = new Set(`a an the and or but nor with without plus then while though although yet so as at by for from in into of on onto to up
down over under out off it its it's this that these those there here my our your their his her me us you i we they he she them one some any
all every each both just only also too very really quite rather pretty much more less most least bit touch little lot lots tons loads
please want wanted need needs needed like likes would could should can will make makes made making get gets give gives giving add adds
adding put keep keeps keeping use using used let be is are was were been being have has had do does did doing am sound sounds sounding
sounded feel feels feeling track song part parts mix recording recorded take takes signal chain chains effect effects plugin plugins
something thing things kind sort type style way ways good nice great better best cool bit slight slightly a lot much many around about
some what how which where when who why not no never nothing none than same other another own whole full entire again still yet even
just lot kinda sorta maybe please thanks thank hi hey hello help want wants i'd i'm i've it'll that's don't doesn't isn't aren't can't
while sit sits sitting through across behind front back top bottom end start low high mid middle big small short long new old
properly right left clean up down ok okay really actually also otherwise else instead`.split(/\s+/));

// Words of other languages that rarely appear in an English request, and scripts English is not written in.
const FOREIGN_WORDS = new Set(`une un avec pour les des est sans voix très dans sur une des mais avec beaucoup plus chaude chaud
mit und ohne der die das ein eine für sehr nicht stimme warme warmer
con una para sin muy el los las voz cálida calido
con senza molto il voce calda
com uma sem muito
met een zonder heel
`.split(/\s+/).filter(Boolean));
const FOREIGN_SCRIPT = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Hangul}\p{Script=Cyrillic}\p{Script=Arabic}\p{Script=Hebrew}\p{Script=Greek}\p{Script=Thai}\p{Script=Devanagari}]/u;

const WORD = /[\p{L}][\p{L}'-]*/gu;

class Reading {
    constructor(question) {
        this.text = String(question || '').toLowerCase().normalize('NFC').replace(/[’‘`]/g, "'").replace(/\s+/g, ' ').trim();
        this.taken = []; // [start, end) spans the table has used
    }

    // Every place `pattern` occurs that no earlier entry has taken: { start, end, text, negated, amount }.
    hits(pattern) {
        const re = new RegExp(pattern.source, pattern.flags.includes('g') ? pattern.flags : `${pattern.flags}g`);
        // (The table's patterns carry the "u" flag and bound words by letters of any script.)
        const found = [];
        let m;
        while ((m = re.exec(this.text))) {
            if (m[0] === '') { re.lastIndex++; continue; }
            const start = m.index;
            const end = start + m[0].length;
            if (this.isTaken(start, end)) continue;
            const before = this.text.slice(0, start);
            found.push({ start, end, text: m[0].trim(), negated: isNegated(this.text, start), direct: DIRECT.test(before), amount: amountBefore(before) });
        }
        return found;
    }

    // The first occurrence, preferring one that is not negated; null when not said.
    find(pattern) {
        const all = this.hits(pattern);
        return all.find((h) => !h.negated) || all[0] || null;
    }

    take(hit) {
        if (hit) this.taken.push([hit.start, hit.end]);
    }

    isTaken(start, end) {
        return this.taken.some(([s, e]) => start < e && end > s);
    }

    // Words that are neither used by the table nor filler, in the order said.
    unusedWords() {
        const words = [];
        for (const m of this.text.matchAll(WORD)) {
            const word = m[0].replace(/^'+|'+$/g, '');
            if (word.length < 2 || this.isTaken(m.index, m.index + m[0].length)) continue;
            if (FILLER.has(word) || NEGATION.test(word) || /^(?:s|ms|hz|khz|db|lufs|bpm|sec|secs|seconds?)$/.test(word)) continue;
            if (!words.includes(word)) words.push(word);
        }
        return words;
    }

    // Whether the request looks written in another language than English.
    looksForeign() {
        if (FOREIGN_SCRIPT.test(this.text)) return true;
        const words = [...this.text.matchAll(WORD)].map((m) => m[0]);
        const foreign = words.filter((w) => FOREIGN_WORDS.has(w)).length;
        return foreign >= 2 || (words.length > 0 && foreign / words.length >= 0.25);
    }

    // Numbers a producer gives: a tempo, a reverb time, a loudness, a hum's mains frequency.
    numbers() {
        const num = (re) => {
            const m = re.exec(this.text);
            return m ? Number(m[1]) : null;
        };
        return {
            bpm: num(/\b(\d{2,3}(?:\.\d+)?)\s*bpm\b/),
            decaySeconds: num(/\b(\d{1,2}(?:\.\d+)?)\s*(?:s|sec|secs|seconds?)\b(?=[^.,;]*\b(?:reverb|verb|decay|tail|hall|plate|room|chamber)\b)/),
            lufs: num(/-\s?(\d{1,2}(?:\.\d+)?)\s*lufs\b/),
            mainsHz: num(/\b(50|60)\s*(?:hz|cycle)\b/),
        };
    }
}

// Only the clause the word is in counts. The whole text is searched, so a boundary
// can look past the word's start ("or" before "delay" continues a negation).
function isNegated(text, at) {
    let start = 0;
    const boundary = new RegExp(CLAUSE_END.source, 'g');
    let b;
    while ((b = boundary.exec(text)) && b.index + b[0].length <= at) {
        if (b[0] === '') { boundary.lastIndex++; continue; }
        start = b.index + b[0].length;
    }
    return NEGATION.test(text.slice(start, at));
}

function amountBefore(before) {
    const near = before.slice(-30);
    if (LESS.test(near)) return 0.5;
    if (MORE.test(near)) return 1.5;
    return 1;
}

module.exports = { Reading };
