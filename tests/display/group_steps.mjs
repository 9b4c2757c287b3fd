// Steps the group chat's display tests share.

/** Signed in, on the Chat tab: Nova, then Orion and Lyra with Ctrl held, the group chat in front. */
export async function groupOfThree(program) {
  await program.signIn('ada', 'secret');
  await program.waitForText('VELMS (3 loaded)');
  await program.openTab('Chat');
  await program.click('.roster [data-velm-id="v-nova"]');
  for (const id of ['v-orion', 'v-lyra']) await program.clickHolding(`.roster [data-velm-id="${id}"]`, '\uE009');
  await program.waitForText('Start a conversation with Nova & Orion & Lyra', 10000);
}

/** The group of three asked `message` through the chat box. */
export async function groupAsks(program, message) {
  await groupOfThree(program);
  await program.type('.chat-view:not(.is-hidden) textarea.chat-input', message);
  await program.clickButton('Send');
}
