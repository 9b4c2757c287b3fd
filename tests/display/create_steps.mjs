// The create dialog's steps up to its confirmation, shared by the display tests that mint a velm.
import { answerFileDialog } from './file_dialog.mjs';
import { press, pressIfShown } from './harness.mjs';

/**
 * Opens "+ New Velm" and walks it to "Confirm & Create" for Vega: the scripted wallet paired (its
 * project id typed first when `projectId` is given) and `picture` picked and cropped as the avatar.
 */
export async function createUpToConfirm(program, picture, { projectId } = {}) {
  await press(program, '.dashboard-toolbar button', '+ New Velm');
  await program.waitForText('Basic Information');
  await program.type('input[placeholder="e.g., Athena, Hermes, Apollo..."]', 'Vega');
  await program.type("textarea[placeholder=\"Describe your Velm's purpose, personality, and expertise...\"]", 'A bright star of summer nights.');
  await press(program, '.create-card button', 'Next');
  await program.waitForText('AI Configuration');
  await press(program, '.create-card button', 'Next');
  await program.waitForText('Voice & Blockchain Configuration');
  if (projectId !== undefined) {
    await program.type('.create-card .wallet-project-id-input', projectId);
    await press(program, '.create-card button', 'Save Project ID');
  }
  await press(program, '.create-card button', 'Connect Wallet');
  await program.until('the wallet paired', () => program.run("return document.querySelector('.create-card').innerText.includes('Connected: bitcoincash:q');"), 20000);
  await program.until("the wallet's key", () =>
    program.run("return [...document.querySelectorAll('.create-card input')].some((i) => /^0[23][0-9a-fA-F]{64}$/.test(i.value.trim()));"), 15000);
  await press(program, '.create-card button', 'Next');
  await program.waitForText('Favorite Color (for glow effects)');
  await press(program, '.create-card button', '📁 Upload Avatar Image');
  await answerFileDialog(program, 'Open', picture);
  await program.until('the crop dialog', () => program.count('[role=dialog][aria-label="Crop Avatar"]').then((n) => n === 1));
  await program.until('the crop applied', async () => {
    await pressIfShown(program, '[aria-label="Crop Avatar"] button', 'Apply Crop');
    return program.run("return document.body.innerText.includes('Remove uploaded file');");
  });
  await press(program, '.create-card button', 'Next');
}
