// The one list of the interface's features: each registers its tabs, its contexts and the screens
// it puts into the frame's slots. The frame itself imports none of them.
import './featureApis';
import './accounts/register';
import './agents/register';
import './conversations/register';
import './games/register';
import './memory/register';
import './models/register';
import './peers/register';
import './preferences/register';
import './relationships/register';
import './updates/register';
import './voice/register';
import './wallet/register';
