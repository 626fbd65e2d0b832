object MorvanthelicMain: TMorvanthelicMain
  Left = 192
  Top = 133
  BorderIcons = [biSystemMenu]
  BorderStyle = bsDialog
  Caption = '修改报纸变成杂志的问题'
  ClientHeight = 88
  ClientWidth = 364
  Color = clBtnFace
  Font.Charset = GB2312_CHARSET
  Font.Color = clWindowText
  Font.Height = -12
  Font.Name = '宋体'
  Font.Style = []
  OldCreateOrder = False
  Position = poScreenCenter
  PixelsPerInch = 96
  TextHeight = 12
  object Label1: TLabel
    Left = 16
    Top = 48
    Width = 324
    Height = 12
    Caption = '2011年11月16日前下载的bk2012.txt文件，因为一时疏忽，将'
  end
  object Label2: TLabel
    Left = 16
    Top = 64
    Width = 264
    Height = 12
    Caption = '报纸也变成杂志了，运行后，系统会自动改过来。'
  end
  object Button1: TButton
    Left = 16
    Top = 16
    Width = 185
    Height = 25
    Caption = '确认改正'
    TabOrder = 0
    OnClick = Button1Click
  end
  object Button2: TButton
    Left = 272
    Top = 16
    Width = 75
    Height = 25
    Caption = '退出'
    TabOrder = 1
    OnClick = Button2Click
  end
  object qrTmp: TQuery
    DatabaseName = 'LibDB'
  end
  object qrTmp1: TQuery
    DatabaseName = 'LibDB'
  end
end
