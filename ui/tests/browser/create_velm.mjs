// Browser test of the velm creation dialog: a test page (the dialog, the fake bridge and a connected
// stand-in wallet) driven in Debian's headless Chromium through the five steps to the success view,
// with one failed finalization retried on the way. Screenshots go to test-results/.
import { join } from 'node:path';
import { resultsDir, runTestPage } from './testPage.mjs';

const test = {
  html: 'create-velm.html',
  name: 'create velm dialog: five steps, a retried finalization, the success view',
  viewport: { width: 1100, height: 900 },
};

await runTestPage(test, async (page) => {
  await page.getByPlaceholder('e.g., Athena, Hermes, Apollo...').fill('Lyra');
  await page.getByPlaceholder("Describe your Velm's purpose, personality, and expertise...").fill('A curious explorer of the stars.');
  await page.getByRole('button', { name: 'Next' }).click();
  await page.getByText('AI Configuration').waitFor();
  await page.getByRole('button', { name: 'Next' }).click();
  await page.getByText('Voice & Blockchain Configuration').waitFor();
  await page.getByText('(verified from wallet)').waitFor();
  await page.getByText('This public key will:').waitFor();
  await page.getByRole('button', { name: 'Next' }).click();
  await page.getByText('Pinata IPFS configured - avatar will be uploaded to IPFS').waitFor();
  await page.getByRole('button', { name: 'Next' }).click();
  await page.getByText('Avatar is required. Please upload an image.').waitFor();
  await page.getByText('📁 Upload Avatar Image').click();
  const crop = page.getByRole('dialog', { name: 'Crop Avatar' });
  await crop.waitFor();
  await page.waitForTimeout(500);
  await crop.getByRole('button', { name: 'Apply Crop' }).click();
  await page.getByText('Remove uploaded file').waitFor({ timeout: 10_000 });
  const cropped = await page.evaluate(() => window.__fake.callsOf('save_cropped_avatar')[0].args.base64Data);
  if (!/^iVBORw0KGgo/.test(cropped)) throw new Error(`the crop is not a PNG: ${cropped.slice(0, 20)}`);
  await page.getByRole('button', { name: 'Next' }).click();
  await page.getByText('Confirm & Create').waitFor();
  await page.getByRole('button', { name: 'Create & Mint Velm' }).click();
  // The first finalization fails; the retry sends the same ids and prepares nothing.
  await page.getByText('Failed to create Velm: Sidecar command finalize-velm-mint timed out after 180s').waitFor({ timeout: 10_000 });
  await page.screenshot({ path: join(resultsDir, 'create-velm-retry.png') });
  await page.getByRole('button', { name: 'Retry Finalize' }).click();
  await page.getByText('Velm Minted!').waitFor({ timeout: 10_000 });
  const calls = await page.evaluate(() => ({
    prepare: window.__fake.callsOf('prepare_velm_mint').length,
    finalize: window.__fake.callsOf('finalize_velm_mint').map((c) => c.args),
    create: window.__fake.callsOf('create_velm').length,
  }));
  if (calls.prepare !== 1 || calls.create !== 0) throw new Error(`calls ${JSON.stringify(calls)}`);
  if (JSON.stringify(calls.finalize[0]) !== JSON.stringify(calls.finalize[1]) || calls.finalize.length !== 2) {
    throw new Error(`finalize ${JSON.stringify(calls.finalize)}`);
  }
  await page.waitForTimeout(300);
  await page.screenshot({ path: join(resultsDir, 'create-velm-success.png') });
});
