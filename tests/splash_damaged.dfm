object DamagedSplash: TDamagedSplash
  BorderStyle = bsNone
  Caption = 'DamagedSplash'
  ClientHeight = 206
  ClientWidth = 306
  Color = clBtnFace
  OldCreateOrder = False
  Position = poScreenCenter
  PixelsPerInch = 96
  TextHeight = 13
  object Image1: TImage
    Left = 0
    Top = 0
    Width = 307
    Height = 207
    Picture.Jpeg = 'DAMAGEDSPLASHJPG'
  end
  object Label1: TLabel
    Left = 200
    Top = 24
    Width = 60
    Height = 15
    Caption = '澄岚软件'
    Font.Charset = GB2312_CHARSET
    Font.Color = clFuchsia
    Font.Height = -15
    Font.Name = '宋体'
    Font.Style = []
    ParentFont = False
    Transparent = True
  end
end
