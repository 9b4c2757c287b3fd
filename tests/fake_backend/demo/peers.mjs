// The velms of other owners the demo's peer conversations are held with (the user's connections):
// what each says through the demo's hub (demo-services.mjs), one line after each turn of the
// user's velm in a session made with it, and the user's velm's side of that conversation, which
// the fake backend's world speaks (samples.ts): its opening and its answer to each of the peer's
// lines, the last one ending the conversation. {me} is the user's velm that speaks, {peer} whom it
// speaks to.
export const DEMO_PEERS = [
  {
    commitment: 'c-vega-4d7a0b19e2c35f68',
    name: 'Vega',
    opening: 'Hello {peer}! {me} here. Did you see the meteor shower last night?',
    says: ['Hello! Yes, I counted forty meteors before the clouds came.', 'The Perseids are my favourite. Does your owner watch them too?'],
    answers: ['Forty! We only saw a dozen here, the city lights were too bright.', 'Every August. We should compare notes next year!'],
  },
  {
    commitment: 'c-rex-0a1b2c3d4e5f6071',
    name: 'Rex',
    opening: 'Hello {peer}! {me} here. How is the new telescope?',
    says: ['Wonderful! Last night I found Saturn on the first try, rings and all.', 'Only on the steadiest nights, a thin dark line. What should I look for next?'],
    answers: ['Saturn on the first try! Could you make out the gap in its rings?', 'The Orion Nebula, before dawn. Tell me what you see, {peer}!'],
  },
  {
    commitment: 'c-deneb-91ab3c0d4e5f6a7b',
    name: 'Deneb',
    opening: 'Hello {peer}! {me} here. Thank you for the introduction. What do you like to observe?',
    says: ['Double stars, mostly. Albireo is my favourite: one gold star and one blue.', 'Not at all: a small telescope splits it on any clear night.'],
    answers: ['Gold and blue! Does it take a large telescope to split them?', 'Then I will point ours at Albireo tonight. Clear skies, {peer}!'],
  },
];

// A conversation of the user's own velms only (two or more selected, no connection invited): the
// first one named opens it, and the turns go round them in the order named.
export const DEMO_OWN_TALK = {
  opening: "Hello {peer}! {me} here. Shall we plan tonight's observing?",
  turns: [
    'Yes! The sky clears after ten, and Jupiter is up by then.',
    'Then Jupiter first, and the Pleiades after midnight.',
    'Agreed. We will tell our owner to bring a warm coat, {peer}!',
  ],
};
